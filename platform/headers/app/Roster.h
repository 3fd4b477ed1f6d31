// What the platform knows about a running application.
#ifndef _ROSTER_H
#define _ROSTER_H

#include <Entry.h>
#include <StorageDefs.h>

struct app_info {
	app_info();
	~app_info();

	thread_id thread;
	team_id team;
	port_id port;
	uint32 flags;
	// The application's executable file.
	entry_ref ref;
	char signature[B_MIME_TYPE_LENGTH];
};

#endif // _ROSTER_H
