/*
 * deskbar: the tray host service, and its command line.
 *
 *   deskbar                    run the service in the foreground
 *   deskbar --backend=NAME     the same, its items shown through NAME
 *   deskbar --list             print the items in the tray, and where
 *                              each shows: NAME, a tab, PLACEMENT
 *   deskbar --snapshot FILE    write the tray's current pixels as a PNG
 *   deskbar --quit             stop the running service
 *   deskbar --help | --version
 *
 * Exit status: 0 done (a start that finds a service running is done too,
 * so that the autostart entry and the user unit may both be present; a
 * service whose X display went with every place its items showed has
 * done too, as its session has ended), 1 a
 * failure, said on standard error with its reason, 2 a bad command line.
 */
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <Bitmap.h>
#include <Message.h>

#include "DeskbarProtocol.h"
#include "DeskbarService.h"
#include "PngWriter.h"
#include "StatusText.h"
#include "ThreadCaches.h"

using namespace BPrivate;

#ifndef QM_VERSION
#define QM_VERSION "unknown"
#endif

static const bigtime_t kCommandTimeout = 10000000;


static int
help()
{
	printf(
		"usage: deskbar [--backend=NAME | --list | --snapshot FILE.png | --quit"
		" | --help | --version]\n"
		"Without an option, runs the tray service in the foreground: it shows\n"
		"its items (such as the memory meter) in the panel, or in a small\n"
		"window of its own, and keeps them across restarts.\n"
		"  --backend=NAME    run the service showing the items through NAME:\n"
		"                    sni (a status notifier host on the session\n"
		"                    bus; off screen while there is none), xembed\n"
		"                    (the X11 system tray, or a window of its own\n"
		"                    while no tray runs), window (always a window\n"
		"                    of its own), none (off screen), or auto, the\n"
		"                    first of these there is (the default; also\n"
		"                    QM_TRAY_BACKEND=NAME)\n"
		"The other options talk to the running service:\n"
		"  --list            print the items in the tray, each with a tab and\n"
		"                    where it shows (sni, xembed, window or none;\n"
		"                    unknown while the tray is stuck), or why it does\n"
		"                    not (quarantined, held: kept back for this "
		"start)\n"
		"  --snapshot FILE   write the tray's current pixels to FILE as PNG\n"
		"  --quit            stop the running service\n"
		"  --help            show this help\n"
		"  --version         show the version\n"
		"A service belongs to the display it was started on (or to none);\n"
		"asking one of another display fails with exit status 3.\n"
		"See deskbar(1).\n");
	return 0;
}


static int
bad_usage(const char* problem, const char* what)
{
	fprintf(stderr, "deskbar: %s %s\n", problem, what);
	fprintf(stderr, "Try 'deskbar --help' for the options.\n");
	return 2;
}


// The exit status when the running service belongs to another display.
static const int kOtherDisplay = 3;


static std::string
DisplayText(const std::string& display)
{
	if (display.empty())
		return "no display";
	return "display " + display;
}


static int
ask(uint32 code, BMessage* reply)
{
	std::string error;
	std::string socketPath = DeskbarSocketPath(&error);
	if (socketPath.empty()) {
		fprintf(stderr, "deskbar: cannot reach the tray service: %s\n",
			error.c_str());
		return 1;
	}

	BMessage request(code);
	status_t status = SendDeskbarRequest(request, reply, kCommandTimeout,
		&error);
	if (status == B_NAME_NOT_FOUND) {
		fprintf(stderr,
			"deskbar: no tray service is running (nothing answers"
			" at %s); start one with: deskbar\n",
			socketPath.c_str());
		return 1;
	}
	int32 result = B_OK;
	reply->FindInt32("status", &result);
	if (status == B_OK && result == B_MISMATCHED_VALUES) {
		const char* served = "";
		reply->FindString("display", &served);
		fprintf(stderr,
			"deskbar: the running tray service shows its "
			"items on %s, but this is %s, so nothing it holds is seen here; "
			"stop it with \"deskbar --quit\" and start it again here\n",
			DisplayText(served).c_str(),
			DisplayText(DeskbarClientDisplay()).c_str());
		return kOtherDisplay;
	}
	if (status != B_OK) {
		fprintf(stderr, "deskbar: %s (%s)\n", error.c_str(),
			StatusText(status));
		return 1;
	}
	if (result != B_OK) {
		fprintf(stderr, "deskbar: the service refused: %s\n",
			StatusText(result));
		return 1;
	}
	return 0;
}


static int
list_items()
{
	BMessage reply;
	int result = ask(kDeskbarListItems, &reply);
	if (result != 0)
		return result;
	const char* name;
	int32 count = 0;
	// Every line NAME<TAB>PLACEMENT, so that scripts can read it.
	for (; reply.FindString("name", count, &name) == B_OK; count++) {
		const char* backend = "";
		reply.FindString("backend", count, &backend);
		printf("%s\t%s\n", name, backend[0] != '\0' ? backend : "unknown");
	}
	for (const char* why : { "quarantined", "held" }) {
		for (int32 i = 0; reply.FindString(why, i, &name) == B_OK; i++, count++)
			printf("%s\t%s\n", name, why);
	}
	// Said to a person only: a script reading the list gets no lines.
	if (count == 0 && isatty(STDOUT_FILENO))
		printf("the tray is empty\n");
	return 0;
}


static int
snapshot(const char* path)
{
	BMessage reply;
	int result = ask(kDeskbarSnapshot, &reply);
	if (result != 0)
		return result;

	int32 width, height;
	const void* bits;
	ssize_t size;
	if (reply.FindInt32("width", &width) != B_OK
		|| reply.FindInt32("height", &height) != B_OK || width <= 0
		|| height <= 0 || width > 16384 || height > 16384
		|| reply.FindData("bits", B_RAW_TYPE, &bits, &size) != B_OK
		|| size != (ssize_t)width * height * 4) {
		fprintf(stderr, "deskbar: the service sent a damaged snapshot\n");
		return 1;
	}

	BBitmap bitmap(BRect(0, 0, width - 1, height - 1), B_RGB32);
	for (int32 y = 0; y < height; y++) {
		memcpy((uint8*)bitmap.Bits() + y * bitmap.BytesPerRow(),
			(const uint8*)bits + (size_t)y * width * 4, (size_t)width * 4);
	}
	status_t status = WritePng(bitmap, path);
	if (status != B_OK) {
		fprintf(stderr, "deskbar: cannot write %s: %s\n", path,
			StatusText(status));
		return 1;
	}
	return 0;
}


static int
run_service(TrayBackend backend, char** argv)
{
	// First of all, while this is the only thread.
	RestartWithoutThreadCaches(argv);

	// Signals end the service through its own loop, so that it saves its
	// items; every thread made from here on inherits the block.
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &signals, NULL);

	// The service's threads allocate little and seldom: one heap for all
	// of them, rather than an arena of its own for each thread that ever
	// allocates, which a service running all day would carry for nothing.
	mallopt(M_ARENA_MAX, 1);

	std::string error;
	std::string runtime = DeskbarRuntimeDirectory(&error);
	if (runtime.empty()) {
		fprintf(stderr, "deskbar: no private runtime directory: %s\n",
			error.c_str());
		return 1;
	}

	std::string config = ItemStore::DefaultDirectory(&error);
	if (config.empty()) {
		fprintf(stderr, "deskbar: %s\n", error.c_str());
		return 1;
	}

	DeskbarService* service = new DeskbarService(runtime, config, backend);
	status_t status = service->Start(&error);
	if (status == B_BUSY) {
		delete service;
		// The one already running does the job: this start is not an error,
		// so that a session may start the service in more than one way;
		// unless it runs for another display, where this session would see
		// nothing of it.
		BMessage reply;
		if (ask(kDeskbarListItems, &reply) == kOtherDisplay)
			return kOtherDisplay;
		fprintf(stderr,
			"deskbar: the tray service is already running for"
			" this user; leaving it to do the job\n");
		return 0;
	}
	if (status != B_OK) {
		fprintf(stderr, "deskbar: cannot start the tray service: %s\n",
			error.c_str());
		delete service;
		return 1;
	}

	service->Run();
	delete service;
	return 0;
}


int
main(int argc, char** argv)
{
	std::string option = argc > 1 ? argv[1] : "";
	if (argc == 1 || (argc == 2 && option.rfind("--backend=", 0) == 0)) {
		const char* forced = getenv("QM_TRAY_BACKEND");
		std::string name = argc == 2
			? option.substr(strlen("--backend="))
			: (forced != NULL && forced[0] != '\0' ? forced : "auto");
		std::optional<TrayBackend> backend = ParseTrayBackend(name);
		if (!backend) {
			return bad_usage("unknown backend (auto, sni, xembed, window or"
							 " none):",
				name.c_str());
		}
		return run_service(*backend, argv);
	}

	int arguments = option == "--snapshot" ? 1 : 0;
	if (option == "--snapshot" && argc < 3)
		return bad_usage("--snapshot needs", "a file name");
	if (option.rfind("--backend=", 0) == 0)
		return bad_usage("unexpected argument", argv[2]);
	if (option != "--list" && option != "--snapshot" && option != "--quit"
		&& option != "--help" && option != "-h" && option != "--version") {
		return bad_usage(option[0] == '-' ? "unknown option"
										  : "unexpected"
											" argument",
			argv[1]);
	}
	if (argc > 2 + arguments)
		return bad_usage("unexpected argument", argv[2 + arguments]);

	if (option == "--list")
		return list_items();
	if (option == "--snapshot")
		return snapshot(argv[2]);
	if (option == "--quit") {
		BMessage reply;
		return ask(kDeskbarQuit, &reply);
	}
	if (option == "--version") {
		printf("deskbar (Quillmoss Dud2002) %s\n", QM_VERSION);
		return 0;
	}
	return help();
}
