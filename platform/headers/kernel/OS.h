// Kernel services: time, sleeping and the system's memory counts.
#ifndef _OS_H
#define _OS_H

#include <SupportDefs.h>

#define B_PAGE_SIZE 4096

typedef struct system_info {
	bigtime_t boot_time; // microseconds since the epoch
	int32 cpu_count;     // processors online
	// Physical memory in pages of B_PAGE_SIZE bytes, whatever the size of
	// the machine's own pages; past the int32 range both counts are scaled down
	// together, so that used_pages / max_pages stays the share in use.
	int32 max_pages;
	int32 used_pages; // pages in use, never above max_pages
	// Not counted (0): each would cost another file read per call.
	int32 cached_pages;
	int32 max_threads;
	int32 used_threads;
	int32 max_teams;
	int32 used_teams;
	char kernel_name[256]; // the kernel's own name, e.g. "Linux"
} system_info;

// Fills max_pages and used_pages from the kernel's memory accounting (used
// is total less what is available, as free(1) counts it), plus boot_time,
// cpu_count and kernel_name. B_OK, or an error with the record left as it
// was when the counts can't be read. Cheap enough to call many times a
// second from any thread.
status_t get_system_info(system_info* info);

// Microseconds since an arbitrary fixed point (monotonic).
bigtime_t system_time();

// Sleeps for at least the given time; B_BAD_VALUE for a negative one.
status_t snooze(bigtime_t microseconds);

// The calling thread's id when name is NULL; threads are not looked up by
// name (B_NAME_NOT_FOUND).
thread_id find_thread(const char* name);


#endif // _OS_H
