/*
 * deskbar: the tray host service, and its command line.
 *
 *   deskbar                    run the service in the foreground
 *   deskbar --backend=NAME     the same, its items shown only by NAME
 *   deskbar --list             print the items in the tray, and where
 *                              each shows
 *   deskbar --snapshot FILE    write the tray's current pixels as a PNG
 *   deskbar --quit             stop the running service
 */
#include <signal.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <optional>
#include <string>

#include <Bitmap.h>
#include <Message.h>

#include "DeskbarProtocol.h"
#include "DeskbarService.h"
#include "PngWriter.h"
#include "StatusText.h"

using namespace BPrivate;

static const bigtime_t kCommandTimeout = 10000000;


static int
usage(FILE* out)
{
	fprintf(out,
		"usage: deskbar [--backend=NAME | --list | --snapshot FILE.png | --quit]\n"
		"  (no option)       run the tray service in the foreground\n"
		"  --backend=NAME    the same, showing the items only through NAME:\n"
		"                    sni (a status notifier host on the session bus),\n"
		"                    xembed (the X11 system tray), window (a window\n"
		"                    of its own), none (off screen) or auto (the\n"
		"                    first of these there is, the default; also\n"
		"                    QM_TRAY_BACKEND=NAME)\n"
		"  --list            print the items in the tray, a tab, and where\n"
		"                    each shows (sni, xembed, window or none)\n"
		"  --snapshot FILE   write the tray's current pixels to FILE as PNG\n"
		"  --quit            stop the running service\n");
	return out == stdout ? 0 : 2;
}


static int
ask(uint32 code, BMessage* reply)
{
	BMessage request(code);
	status_t status = SendDeskbarRequest(request, reply, kCommandTimeout);
	if (status == B_NAME_NOT_FOUND) {
		fprintf(stderr, "deskbar: no deskbar service is running\n");
		return 1;
	}
	if (status != B_OK) {
		fprintf(stderr, "deskbar: the service did not answer: %s\n",
			StatusText(status));
		return 1;
	}
	int32 result = B_OK;
	reply->FindInt32("status", &result);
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
	for (int32 i = 0; reply.FindString("name", i, &name) == B_OK; i++) {
		const char* backend = "";
		reply.FindString("backend", i, &backend);
		if (backend[0] != '\0')
			printf("%s\t%s\n", name, backend);
		else
			printf("%s\n", name);
	}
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
		|| reply.FindInt32("height", &height) != B_OK
		|| width <= 0 || height <= 0 || width > 16384 || height > 16384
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
	if (WritePng(bitmap, path) != B_OK) {
		fprintf(stderr, "deskbar: cannot write %s\n", path);
		return 1;
	}
	return 0;
}


static int
run_service(TrayBackend backend)
{
	// Signals end the service through its own loop, so that it saves its
	// items; every thread made from here on inherits the block.
	sigset_t signals;
	sigemptyset(&signals);
	sigaddset(&signals, SIGTERM);
	sigaddset(&signals, SIGINT);
	pthread_sigmask(SIG_BLOCK, &signals, NULL);

	std::string error;
	std::string runtime = DeskbarRuntimeDirectory(&error);
	if (runtime.empty()) {
		fprintf(stderr, "deskbar: no private runtime directory: %s\n",
			error.c_str());
		return 1;
	}

	DeskbarService* service = new DeskbarService(runtime,
		ItemStore::DefaultDirectory(), backend);
	status_t status = service->Start(&error);
	if (status != B_OK) {
		fprintf(stderr, "deskbar: %s\n", error.c_str());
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
		std::string name = argc == 2 ? option.substr(strlen("--backend="))
			: (forced != NULL && forced[0] != '\0' ? forced : "auto");
		std::optional<TrayBackend> backend = ParseTrayBackend(name);
		if (!backend) {
			fprintf(stderr, "deskbar: unknown backend \"%s\" (auto, sni, "
				"xembed, window or none)\n", name.c_str());
			return 2;
		}
		return run_service(*backend);
	}

	if (option == "--list" && argc == 2)
		return list_items();
	if (option == "--snapshot" && argc == 3)
		return snapshot(argv[2]);
	if (option == "--quit" && argc == 2) {
		BMessage reply;
		return ask(kDeskbarQuit, &reply);
	}
	if ((option == "--help" || option == "-h") && argc == 2)
		return usage(stdout);
	return usage(stderr);
}
