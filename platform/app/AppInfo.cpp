// What the application object knows about itself: its executable, the flags
// in that executable's resources and its signature.
#include <Application.h>
#include <Roster.h>

#include <climits>
#include <cstring>
#include <unistd.h>

#include <AppDefs.h>

#include "LaunchPolicy.h"

using namespace BPrivate;


app_info::app_info() :
	thread(-1),
	team(-1),
	port(-1),
	flags(B_MULTIPLE_LAUNCH)
{
	signature[0] = '\0';
}


app_info::~app_info()
{
}


status_t
BApplication::GetAppInfo(app_info* info) const
{
	if (info == NULL)
		return B_BAD_VALUE;

	char executable[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", executable,
		sizeof(executable) - 1);
	if (length < 0)
		return B_ENTRY_NOT_FOUND;
	executable[length] = '\0';

	BEntry entry(executable, false);
	entry_ref ref;
	status_t status = entry.GetRef(&ref);
	if (status != B_OK)
		return status;

	// The main thread of a Linux process has the process's id; that thread
	// runs the application's loop.
	info->thread = getpid();
	info->team = getpid();
	info->port = -1;
	info->ref = ref;
	// A program without flags of its own runs as often as it is started.
	uint32 flags = B_MULTIPLE_LAUNCH;
	if (ReadAppFlags("/proc/self/exe", &flags) != B_OK)
		flags = B_MULTIPLE_LAUNCH;
	info->flags = flags;

	const char* signature = Signature();
	if (signature == NULL)
		signature = "";
	strncpy(info->signature, signature, sizeof(info->signature) - 1);
	info->signature[sizeof(info->signature) - 1] = '\0';
	return B_OK;
}
