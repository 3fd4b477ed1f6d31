/*
 * Answers alerts from a comma-separated list in the environment, one entry per call, keeping its
 * place under a lock and starting again when the list changes.
 */
#include "TestHooks.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

namespace BPrivate {

namespace {

std::mutex sLock;
std::string sScript;
int32 sUsed = 0;

} // namespace


bool
ScriptedAlertChoice(int32 buttons, int32* index)
{
	std::lock_guard<std::mutex> lock(sLock);
	const char* script = getenv("BALERT_CHOICES");
	if (script == NULL || script[0] == '\0') {
		sScript.clear();
		sUsed = 0;
		return false;
	}
	if (sScript != script) {
		sScript = script;
		sUsed = 0;
	}

	const char* entry = script;
	for (int32 i = 0; i < sUsed && entry != NULL; i++) {
		entry = strchr(entry, ',');
		if (entry != NULL)
			entry++;
	}
	if (entry == NULL)
		return false;
	// Counted before it is checked, so a bad entry is used up too: for two buttons, "5,0" fails
	// once, then gives 0.
	sUsed++;

	char* end;
	long value = strtol(entry, &end, 10);
	if (end == entry || value < 0 || value >= buttons)
		return false;
	*index = (int32)value;
	return true;
}

} // namespace BPrivate
