// A handle on the running tray host ("the Deskbar"). Each call is one
// request over the service's socket; when no service runs, AddItem and
// RemoveItem fail and HasItem is false.
#ifndef _DESKBAR_H
#define _DESKBAR_H

#include <SupportDefs.h>

struct entry_ref;

class BDeskbar {
public:
	BDeskbar();
	~BDeskbar();

	bool IsRunning() const;

	bool HasItem(const char* name) const;
	// Loads the add-on file and adds the view its instantiate_deskbar_item
	// returns; B_OK only once the view is in the tray.
	status_t AddItem(entry_ref* addon, int32* id = NULL);
	status_t RemoveItem(const char* name);
	int32 CountItems() const;

private:
	BDeskbar(const BDeskbar&) = delete;
	BDeskbar& operator=(const BDeskbar&) = delete;
};

#endif // _DESKBAR_H
