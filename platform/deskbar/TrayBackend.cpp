/*
 * Maps a backend to its name and back through one table, so the two directions cannot disagree.
 */
#include "TrayBackend.h"

namespace {

struct Named {
	TrayBackend backend;
	const char* name;
};

const Named kBackends[] = {
	{ TrayBackend::Auto, "auto" },
	{ TrayBackend::StatusNotifier, "sni" },
	{ TrayBackend::XEmbed, "xembed" },
	{ TrayBackend::Window, "window" },
	{ TrayBackend::None, "none" },
};

} // namespace


std::optional<TrayBackend>
ParseTrayBackend(const std::string& name)
{
	for (const Named& each : kBackends) {
		if (name == each.name)
			return each.backend;
	}
	// Matching is exact, so an empty name or "SNI" in capitals ends up here too.
	return std::nullopt;
}


const char*
TrayBackendName(TrayBackend backend)
{
	for (const Named& each : kBackends) {
		if (each.backend == backend)
			return each.name;
	}
	return "auto";
}
