// rc: compiles a resource definition (see RdefCompiler.h) and writes the
// blob to a file, or stores it in a built ELF file as its resource section.
//
//   rc -o OUTPUT DEFINITION
//   rc --embed ELF_FILE [--objcopy PROGRAM] DEFINITION
//   rc --export-png OUTPUT --resource NAME [--size PIXELS] DEFINITION
//
// Embedding replaces any resource section the file had, so running it again
// on the same file is harmless. Exporting writes the icon resource NAME as
// a PNG image, scaled to PIXELS square (by default its own size).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "IconExport.h"
#include "RdefCompiler.h"
#include "ResourceFormat.h"

#ifndef RC_DEFAULT_OBJCOPY
// A build can define this macro to name another objcopy; --objcopy still overrides it at run time.
#define RC_DEFAULT_OBJCOPY "objcopy"
#endif

// Handed to the child process, so that objcopy runs with the same environment as rc.
extern char** environ;

namespace {

// Returns the exit status 2, so that main can end with "return Usage()" and callers can tell a bad
// command line from a failed run, which gives 1.
int
Usage()
{
	fprintf(stderr,
		"usage: rc -o OUTPUT DEFINITION\n"
		"       rc --embed ELF_FILE [--objcopy PROGRAM] DEFINITION\n"
		"       rc --export-png OUTPUT --resource NAME [--size PIXELS]"
		" DEFINITION\n");
	return 2;
}


// Written beside its final name and renamed, so that a reader never sees
// half a blob.
bool
WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& data)
{
	// The temporary file sits in the target's directory because rename() cannot cross file
	// systems; the process id keeps parallel runs apart.
	std::string temporary = path + ".tmp." + std::to_string(getpid());
	FILE* file = fopen(temporary.c_str(), "wb");
	if (file == NULL) {
		fprintf(stderr, "rc: %s: %s\n", temporary.c_str(), strerror(errno));
		return false;
	}
	bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
	// fclose() must stand before "&& ok": it then runs even after a short write, and it can itself
	// report an error when the last buffered bytes are flushed.
	ok = fclose(file) == 0 && ok;
	if (ok && rename(temporary.c_str(), path.c_str()) != 0)
		ok = false;
	if (!ok) {
		fprintf(stderr, "rc: writing %s: %s\n", path.c_str(), strerror(errno));
		unlink(temporary.c_str());
	}
	return ok;
}


// Passes the blob to objcopy through a file next to the target, since --add-section takes its
// contents from a file. objcopy gets a single file name and so rewrites the target in place. The
// blob file is removed whether or not objcopy succeeds.
bool
Embed(const std::string& objcopy, const std::string& target,
	const std::vector<uint8_t>& blob)
{
	std::string blobPath = target + ".rsrc." + std::to_string(getpid());
	if (!WriteFileAtomically(blobPath, blob))
		return false;

	const std::string section = BPrivate::kResourceSectionName;
	std::string remove = "--remove-section=" + section;
	std::string add = section + "=" + blobPath;
	std::string flags = section + "=noload,readonly";
	// The pointers refer to the strings above, which must stay alive and unchanged until the
	// spawn. The list has to end with NULL.
	std::vector<char*> argv = {
		const_cast<char*>(objcopy.c_str()),
		const_cast<char*>(remove.c_str()),
		const_cast<char*>("--add-section"),
		const_cast<char*>(add.c_str()),
		const_cast<char*>("--set-section-flags"),
		const_cast<char*>(flags.c_str()),
		const_cast<char*>(target.c_str()),
		NULL,
	};

	pid_t child;
	// Looks the program up in PATH if its name has no slash. The error comes back as the return
	// value, not in errno.
	int error = posix_spawnp(&child, objcopy.c_str(), NULL, NULL, argv.data(),
		environ);
	bool ok = false;
	if (error != 0) {
		fprintf(stderr, "rc: cannot run %s: %s\n", objcopy.c_str(),
			strerror(error));
	} else {
		int status = 0;
		// A signal can interrupt the wait before the child has ended, so EINTR means waiting
		// again.
		while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
		}
		ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
		if (!ok)
			fprintf(stderr, "rc: %s failed on %s\n", objcopy.c_str(),
				target.c_str());
	}
	unlink(blobPath.c_str());
	return ok;
}

} // namespace


int
main(int argc, char** argv)
{
	std::string output, embedTarget, pngOutput, resourceName, definition;
	std::string objcopy = RC_DEFAULT_OBJCOPY;
	int size = 0;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		// An option that comes last, without its value, fails this test and ends in Usage(). If an
		// option is repeated, the last value wins.
		if ((argument == "-o" || argument == "--embed"
				|| argument == "--objcopy" || argument == "--export-png"
				|| argument == "--resource" || argument == "--size")
			&& i + 1 < argc) {
			std::string value = argv[++i];
			if (argument == "-o")
				output = value;
			else if (argument == "--embed")
				embedTarget = value;
			else if (argument == "--export-png")
				pngOutput = value;
			else if (argument == "--resource")
				resourceName = value;
			else if (argument == "--size") {
				char* end;
				long number = strtol(value.c_str(), &end, 10);
				// Rejects trailing characters, as in "64px", and anything outside 1 to 1048576.
				// Zero must stay invalid because size 0 means that no --size was given.
				if (value.empty() || *end != '\0' || number <= 0
					|| number > 1 << 20)
					return Usage();
				size = (int)number;
			} else
				objcopy = value;
		} else if (!argument.empty() && argument[0] != '-'
			&& definition.empty()) {
			definition = argument;
		} else {
			return Usage();
		}
	}
	// Counts the chosen modes, of which there must be exactly one. --resource and --export-png
	// need each other, and --size is only valid with them.
	int modes = !output.empty() + !embedTarget.empty() + !pngOutput.empty();
	if (definition.empty() || modes != 1
		|| pngOutput.empty() != resourceName.empty()
		|| (size != 0 && pngOutput.empty()))
		return Usage();

	std::ifstream file(definition, std::ios::binary);
	if (!file) {
		fprintf(stderr, "rc: %s: %s\n", definition.c_str(), strerror(errno));
		return 1;
	}
	std::string text((std::istreambuf_iterator<char>(file)),
		std::istreambuf_iterator<char>());

	// "icons/app.rdef" gives "icons", "app.rdef" gives ".", and "/app.rdef" keeps the slash and
	// gives "/".
	size_t slash = definition.rfind('/');
	std::string base = slash == std::string::npos
		? std::string(".")
		: definition.substr(0, slash == 0 ? 1 : slash);
	RdefCompiler compiler(definition, base);
	if (!compiler.Compile(text)) {
		fprintf(stderr, "%s\n", compiler.Error().c_str());
		return 1;
	}

	if (!pngOutput.empty()) {
		// The first resource with the name decides the result, even if a later one shares it.
		for (const RdefResource& resource : compiler.Resources()) {
			if (resource.name != resourceName)
				continue;
			std::string error;
			if (ExportIconPng(resource.data, size, pngOutput, &error))
				return 0;
			fprintf(stderr, "rc: %s: %s\n", resourceName.c_str(),
				error.c_str());
			return 1;
		}
		fprintf(stderr, "rc: %s has no resource named \"%s\"\n",
			definition.c_str(), resourceName.c_str());
		return 1;
	}

	std::vector<uint8_t> blob = compiler.Blob();
	if (!output.empty())
		return WriteFileAtomically(output, blob) ? 0 : 1;
	return Embed(objcopy, embedTarget, blob) ? 0 : 1;
}
