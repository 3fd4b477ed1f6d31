// The build stamp every module carries, in a section of its own, where
// libbe reads it from the file before loading it (PlatformModule.h).
#include "BuildStamp.h"

namespace {

[[gnu::used, gnu::section(QM_BUILD_STAMP_SECTION)]] const char kBuildStamp[]
	= QM_BUILD_STAMP;

} // namespace
