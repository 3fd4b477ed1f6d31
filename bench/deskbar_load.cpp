// Load for the tray host, for bench/deskbar-figures.sh:
//
//   deskbar_load items DIR COUNT ADDON   write COUNT items of ADDON's test
//                                        view to DIR/items
//   deskbar_load add COUNT ADDON         ask COUNT times to add ADDON
//   deskbar_load slow COUNT SECONDS      COUNT processes that each send a
//                                        request a byte at a time for SECONDS
//   deskbar_load eof COUNT               COUNT requests, each reply read to
//                                        the end of the connection, as a
//                                        script's client reads it
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <Deskbar.h>
#include <Entry.h>
#include <Message.h>

#include "DeskbarProtocol.h"
#include "ItemStore.h"

// Drives the tray host in one of four ways, which main() picks by the first word and an exact
// argument count. Writing items goes through ItemStore and adding goes through BDeskbar, while the
// slow and eof loads talk to the service's socket themselves. Those two share connect_to() and the
// request bytes from list_frame().
static int
write_items(const char* directory, int count, const char* addOn)
{
	std::vector<StoredItem> items;
	for (int i = 0; i < count; i++) {
		StoredItem item;
		item.path = addOn;
		// Class names run from the derived view to its base, the order archived views use.
		item.archive.AddString("class", "TestItemView");
		item.archive.AddString("class", "BView");
		item.archive.AddString("_name",
			("Test Item " + std::to_string(i)).c_str());
		item.archive.AddRect("_frame", BRect(0, 0, 5, 5));
		items.push_back(std::move(item));
	}
	ItemStore store(directory);
	std::string error;
	// Save() runs only once Open() has succeeded; either one leaves its reason in the same string.
	if (store.Open(&error) != B_OK || store.Save(items, &error) != B_OK) {
		fprintf(stderr, "deskbar_load: %s\n", error.c_str());
		return 1;
	}
	return 0;
}


static int
add_many(int count, const char* addOn)
{
	BEntry entry(addOn);
	entry_ref ref;
	if (entry.GetRef(&ref) != B_OK)
		return 1;
	int failed = 0;
	for (int i = 0; i < count; i++) {
		// A refusal is counted and the loop goes on, so the exit status stays 0 even if every
		// request fails.
		if (BDeskbar().AddItem(&ref) != B_OK)
			failed++;
	}
	printf("%d of %d failed\n", failed, count);
	return 0;
}


static std::string
list_frame()
{
	BMessage list(BPrivate::kDeskbarListItems);
	std::string frame(4 + list.FlattenedSize(), '\0');
	// The prefix counts the message alone, in host byte order: a 60-byte message gives a 64-byte
	// frame that starts with 60.
	uint32 length = frame.size() - 4;
	memcpy(frame.data(), &length, 4);
	list.Flatten(frame.data() + 4, length);
	return frame;
}


static int
connect_to(const std::string& path)
{
	int fd = socket(AF_UNIX, SOCK_STREAM, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	// The struct is zeroed and its last byte left alone, so the path stays terminated.
	strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
	if (connect(fd, (struct sockaddr*)&address, sizeof(address)) != 0) {
		close(fd);
		return -1;
	}
	return fd;
}


static int
read_to_end(int count)
{
	std::string path = BPrivate::DeskbarSocketPath(NULL);
	std::string frame = list_frame();
	double total = 0, worst = 0;
	for (int i = 0; i < count; i++) {
		struct timespec start, end;
		clock_gettime(CLOCK_MONOTONIC, &start);
		int fd = connect_to(path);
		if (fd < 0 || send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
			return 1;
		char bytes[4096];
		// Ends when the service closes its side, so the time measured includes that close.
		while (recv(fd, bytes, sizeof(bytes), 0) > 0) {
		}
		close(fd);
		clock_gettime(CLOCK_MONOTONIC, &end);
		// The nanosecond part may be negative: from 1.9 s to 2.1 s is 1000 - 800 = 200 ms.
		double ms = (end.tv_sec - start.tv_sec) * 1e3
			+ (end.tv_nsec - start.tv_nsec) / 1e6;
		total += ms;
		if (ms > worst)
			worst = ms;
	}
	printf("mean %.1f ms, worst %.1f ms\n", total / count, worst);
	return 0;
}


static int
slow_clients(int count, int seconds)
{
	std::string path = BPrivate::DeskbarSocketPath(NULL);
	std::string frame = list_frame();

	std::vector<pid_t> children;
	for (int i = 0; i < count; i++) {
		pid_t child = fork();
		if (child == 0) {
			// Connects again whenever the service cuts it off.
			time_t end = time(NULL) + seconds;
			while (time(NULL) < end) {
				int fd = connect_to(path);
				if (fd < 0) {
					// Keeps a refused client from spinning until its time is up.
					usleep(100000);
					continue;
				}
				for (size_t at = 0; at < frame.size() && time(NULL) < end;
					 at++) {
					// Without MSG_NOSIGNAL, a connection the service has closed would kill the
					// child by SIGPIPE instead of ending this loop.
					if (send(fd, frame.data() + at, 1, MSG_NOSIGNAL) != 1)
						break;
					sleep(1);
				}
				close(fd);
			}
			// Leaves here so that the child neither forks clients of its own nor runs the parent's
			// exit handlers.
			_exit(0);
		}
		children.push_back(child);
	}
	for (pid_t child : children)
		waitpid(child, NULL, 0);
	return 0;
}


int
main(int argc, char** argv)
{
	std::string mode = argc > 1 ? argv[1] : "";
	if (mode == "items" && argc == 5)
		return write_items(argv[2], atoi(argv[3]), argv[4]);
	if (mode == "add" && argc == 4)
		return add_many(atoi(argv[2]), argv[3]);
	if (mode == "slow" && argc == 4)
		return slow_clients(atoi(argv[2]), atoi(argv[3]));
	// A count of zero is turned away because the mean divides by it.
	if (mode == "eof" && argc == 3 && atoi(argv[2]) > 0)
		return read_to_end(atoi(argv[2]));
	fprintf(stderr,
		"usage: deskbar_load items DIR COUNT ADDON | add COUNT ADDON"
		" | slow COUNT SECONDS | eof COUNT\n");
	return 2;
}
