#include "LaunchPolicy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <AppDefs.h>

#include "ResourceFile.h"
#include "RuntimeDirectory.h"

namespace BPrivate {

static const char* const kAppFlagsName = "BEOS:APP_FLAGS";
static const type_code kAppFlagsType = 'APPF';


status_t
ReadAppFlags(const char* executablePath, uint32* flags)
{
	if (executablePath == NULL || flags == NULL)
		return B_BAD_VALUE;
	ResourceFile resources;
	status_t status = resources.SetTo(executablePath);
	if (status != B_OK)
		return status;
	const ResourceEntry* entry = resources.Find(kAppFlagsType, kAppFlagsName);
	if (entry == NULL)
		return B_NAME_NOT_FOUND;
	if (entry->data.size() != sizeof(uint32))
		return B_BAD_DATA;
	const uint8* bytes = entry->data.data();
	*flags = uint32(bytes[0]) | (uint32(bytes[1]) << 8)
		| (uint32(bytes[2]) << 16) | (uint32(bytes[3]) << 24);
	return B_OK;
}


// Signatures are MIME types and carry a '/'; everything but a plain set of
// characters is written as %XX so that any signature is one file name, and
// different signatures never share one.
static std::string
EncodeSignature(const char* signature)
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string result;
	for (const char* c = signature; *c != '\0'; c++) {
		unsigned char byte = static_cast<unsigned char>(*c);
		bool plain = (byte >= 'a' && byte <= 'z')
			|| (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
			|| byte == '-' || byte == '_' || (byte == '.' && c != signature);
		if (plain) {
			result += char(byte);
		} else {
			result += '%';
			result += kHex[byte >> 4];
			result += kHex[byte & 0xf];
		}
	}
	return result;
}


std::string
LaunchLockPath(const char* signature, std::string* error)
{
	std::string ignored;
	if (error == NULL)
		error = &ignored;
	if (signature == NULL || signature[0] == '\0') {
		*error = "no signature";
		return std::string();
	}
	std::string directory = UserRuntimeDirectory(error);
	if (directory.empty())
		return std::string();
	// The encoded name is at most three times the signature; keep it within
	// one file name.
	std::string name = "launch-" + EncodeSignature(signature) + ".lock";
	if (name.size() > 255) {
		*error = "signature too long for a lock file";
		return std::string();
	}
	return directory + "/" + name;
}


// The descriptors that hold our launch locks live as long as the process:
// closing one would let a second copy start.
static std::mutex sLockedLock;
static std::set<std::string> sLockedSignatures;


void
ApplyLaunchPolicy(const char* signature)
{
	if (signature == NULL || signature[0] == '\0')
		return;

	uint32 flags = 0;
	if (ReadAppFlags("/proc/self/exe", &flags) != B_OK)
		return;
	uint32 launch = flags & B_LAUNCH_MASK;
	if (launch != B_SINGLE_LAUNCH && launch != B_EXCLUSIVE_LAUNCH)
		return;

	std::lock_guard<std::mutex> guard(sLockedLock);
	if (sLockedSignatures.count(signature) != 0)
		return;

	// When no lock can be had at all, the program runs rather than refusing
	// to start for a reason that is not another copy.
	std::string error;
	std::string path = LaunchLockPath(signature, &error);
	if (path.empty()) {
		fprintf(stderr, "%s: no launch lock: %s\n", signature, error.c_str());
		return;
	}
	int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
		0600);
	if (fd < 0) {
		fprintf(stderr, "%s: open %s: %s\n", signature, path.c_str(),
			strerror(errno));
		return;
	}
	int result;
	do {
		result = flock(fd, LOCK_EX | LOCK_NB);
	} while (result != 0 && errno == EINTR);
	if (result != 0) {
		if (errno == EWOULDBLOCK) {
			fprintf(stderr, "%s is already running\n", signature);
			fflush(stderr);
			_exit(0);
		}
		fprintf(stderr, "%s: flock %s: %s\n", signature, path.c_str(),
			strerror(errno));
		close(fd);
		return;
	}
	sLockedSignatures.insert(signature);
}

} // namespace BPrivate
