/*
 * The tray: one window that holds the items' views side by side. Items are
 * added, removed and archived only in the window's own thread, so that an
 * item's hooks, from AttachedToWindow to its destructor, all run there with
 * the window locked. Other threads hand work to it with Perform.
 *
 * The window keeps its items saved: after an item is added or removed, and
 * shortly after anything but a tick reached an item, it archives the items
 * and writes them to the store if they changed.
 */
#ifndef TRAY_WINDOW_H
#define TRAY_WINDOW_H

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Window.h>
#include <image.h>

class BMessageRunner;
class ItemStore;

class TrayWindow : public BWindow {
public:
							TrayWindow(ItemStore* store);
	virtual					~TrayWindow();

	// Runs work in the window's thread and returns its result, or an error
	// when the window is gone or does not get to it within timeout.
	status_t				Perform(std::function<status_t()> work,
								bigtime_t timeout);

	// These run in the window's thread (through Perform, or a message).
	status_t				AddItem(BView* view, const std::string& path,
								int32* id);
	status_t				RemoveItem(const std::string& name);
	status_t				SaveItems();

	// Removes the item once the message being handled is done with it: an
	// item may ask for its own removal from inside its own hook.
	status_t				RemoveItemLater(const std::string& name);

	// Any thread: the items' names in tray order, kept apart from the
	// window's lock so that asking never waits for an item's hook.
	bool					HasItem(const std::string& name) const;
	std::vector<std::string>	ItemNames() const;
	// The part of the window that the items cover.
	BRect					Extent() const;

	virtual void			DispatchMessage(BMessage* message,
								BHandler* handler);
	virtual void			MessageReceived(BMessage* message);
	virtual bool			QuitRequested();

private:
	struct Item {
		int32		id;
		std::string	path;
		BView*		view;
		BRect		frame;
	};

			void			_Layout();
			void			_PublishNames();
			void			_MarkChanged();
			Item*			_ItemFor(BHandler* handler);

			ItemStore*		fStore;
			BRect			fExtent;
			std::vector<Item>	fItems;
			int32			fNextID;
			BMessageRunner*	fSaveRunner;

	mutable	std::mutex		fNamesLock;
			std::vector<std::string>	fNames;

			std::mutex		fTasksLock;
			std::vector<std::shared_ptr<std::packaged_task<status_t()>>>
							fTasks;
};

#endif // TRAY_WINDOW_H
