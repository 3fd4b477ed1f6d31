// Thread ids are the kernel's own, so that they match what debuggers and
// /proc show.
#include <OS.h>

#include <unistd.h>


thread_id
find_thread(const char* name)
{
	if (name != NULL)
		return B_NAME_NOT_FOUND;

	static thread_local thread_id sSelf = (thread_id)gettid();
	return sSelf;
}
