/*
 * Handles the command-line options before any application object exists, then lets the QMApp
 * constructor do the docking or removal through BDeskbar. Failures are shown in alerts, and the
 * program exits with 0 even then.
 */
#include "QMApp.h"

#include <Alert.h>
#include <Deskbar.h>
#include <Directory.h>
#include <Entry.h>
#include <Roster.h>

#include <stdio.h>
#include <string.h>

static const char* kSignature = "application/x-vnd.QuillmossDud2002";
// Must equal QM_ITEM_NAME in QMView.h, the name the add-on gives its view, or a docked meter would
// not be found.
static const char* kItemName = "Quillmoss Dud2002";
static const char* kAddOnName = "QMView";


static int32
show_alert(const char* text, const char* button0, const char* button1)
{
	BAlert* alert = new BAlert("Error", text, button0, button1, NULL,
		B_WIDTH_AS_USUAL, B_OFFSET_SPACING, B_INFO_ALERT);
	// Without an invoker, Go blocks until a button is pressed and returns its index, so 0 is
	// button0. The alert deletes itself.
	return alert->Go();
}


QMApp::QMApp(const char* signature) :
	BApplication(signature)
{
	BDeskbar* deskbar = new BDeskbar();

	if (deskbar->HasItem(kItemName)) {
		int32 choice = show_alert("Replicant already docked.\nShall I do...",
			"Remove", "Nothing");
		if (choice == 0)
			deskbar->RemoveItem(kItemName);
	} else {
		app_info* info = new app_info();
		GetAppInfo(info);

		BEntry* executable = new BEntry(&info->ref, false);
		BDirectory* directory = new BDirectory();
		executable->GetParent(directory);

		BEntry* addOn = new BEntry();
		if (directory->FindEntry(kAddOnName, addOn, false) != B_OK) {
			show_alert("Can't find deskbar addon.\nReinstalling would be a "
					   "good idea...",
				"Ok", NULL);
		} else {
			entry_ref* ref = new entry_ref();
			addOn->GetRef(ref);
			if (deskbar->AddItem(ref, NULL) != B_OK)
				show_alert("Can't create deskbar replicant", "Ok", NULL);
			delete ref;
		}

		delete info;
		delete executable;
		delete directory;
		delete addOn;
	}

	delete deskbar;

	// Posted before main calls Run, so it waits in the queue and ends the loop soon after it
	// starts.
	be_app->PostMessage(B_QUIT_REQUESTED);
}


int
main(int argc, char** argv)
{
	// Asked for help or its version, it answers and leaves the tray alone.
	if (argc > 1 && strcmp(argv[1], "--help") == 0) {
		printf("Usage: %s [--help | --version]\n"
			   "Docks the %s memory meter in the tray of the running deskbar,\n"
			   "or, when it is docked already, offers to remove it.\n",
			argv[0], kItemName);
		return 0;
	}
	if (argc > 1 && strcmp(argv[1], "--version") == 0) {
		printf("QMApp (%s) %s\n", kItemName, QM_VERSION);
		return 0;
	}

	new QMApp(kSignature);
	be_app->Run();
	// Run does not delete the application object when its loop ends, so main does.
	if (be_app != NULL)
		delete be_app;
	return 0;
}
