/*
 * The file that keeps the tray's items across restarts: for each item, the
 * add-on file it came from and its view's archive. The file is one
 * flattened message, replaced atomically (written beside, synced, renamed),
 * so a crash at any moment leaves either the old list or the new one.
 */
#ifndef ITEM_STORE_H
#define ITEM_STORE_H

#include <string>
#include <vector>

#include <Message.h>

struct StoredItem {
	std::string	path;
	BMessage	archive;
};

class ItemStore {
public:
	// directory: where the file lives, created 0700 when missing.
	explicit				ItemStore(const std::string& directory);

	const std::string&		Path() const { return fPath; }

	// Reads the saved items. A missing file is an empty list; a damaged
	// file, or a damaged item in it, adds a line to problems and is left
	// out.
	void					Load(std::vector<StoredItem>* items,
								std::vector<std::string>* problems) const;
	// Writes the items unless they are byte for byte what was last written.
	status_t				Save(const std::vector<StoredItem>& items,
								std::string* error);

	// The user's config directory for the service ($XDG_CONFIG_HOME or
	// ~/.config, then "deskbar").
	static std::string		DefaultDirectory();

private:
	std::string				fDirectory;
	std::string				fPath;
	std::string				fLastWritten;
};

#endif // ITEM_STORE_H
