#include "DisplayScale.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace BPrivate {

namespace {

constexpr double kBaseDpi = 96.0;

bool
IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

} // namespace


int32
ScaleFromResources(const char* resources)
{
	if (resources == nullptr)
		return 0;
	static const char kName[] = "Xft.dpi";
	int32 scale = 0;
	const char* line = resources;
	while (*line != '\0') {
		const char* end = strchr(line, '\n');
		if (end == nullptr)
			end = line + strlen(line);
		const char* p = line;
		while (p < end && IsBlank(*p))
			p++;
		size_t nameLength = sizeof(kName) - 1;
		if ((size_t)(end - p) > nameLength
			&& strncmp(p, kName, nameLength) == 0) {
			p += nameLength;
			while (p < end && IsBlank(*p))
				p++;
			if (p < end && *p == ':') {
				p++;
				char* after = nullptr;
				errno = 0;
				double dpi = strtod(p, &after);
				// The last one counts, as in a resource database.
				if (errno == 0 && after != p && after <= end
					&& std::isfinite(dpi) && dpi > 0) {
					double ratio = std::min(std::round(dpi / kBaseDpi),
						(double)kMaxDisplayScale);
					scale = std::max<int32>(1, (int32)ratio);
				}
			}
		}
		line = *end == '\0' ? end : end + 1;
	}
	return scale;
}


int32
ScaleFromVariable(const char* value)
{
	if (value == nullptr || *value == '\0')
		return 0;
	char* end = nullptr;
	errno = 0;
	long scale = strtol(value, &end, 10);
	if (errno != 0 || end == value || *end != '\0' || scale < 1
		|| scale > kMaxDisplayScale)
		return 0;
	return (int32)scale;
}


int32
ChooseDisplayScale(const char* resources, const char* gdk, const char* own)
{
	if (int32 scale = ScaleFromVariable(own))
		return scale;
	if (int32 scale = ScaleFromVariable(gdk))
		return scale;
	if (int32 scale = ScaleFromResources(resources))
		return scale;
	return 1;
}


int32
TrayIconScale(int32 displayScale, int32 slotHeight, int32 contentHeight)
{
	int32 scale = std::max<int32>(displayScale, 1);
	if (slotHeight <= 0 || contentHeight <= 0)
		return scale;
	if (scale == 1 && (int64)slotHeight >= 2 * (int64)contentHeight)
		return 2;
	// A slot too low for the display's scale takes the largest whole one
	// that shows the icon entire: a frame cut unevenly at 2x looks worse
	// than a crisp one at 1x.
	while (scale > 1 && (int64)scale * contentHeight > slotHeight)
		scale--;
	return scale;
}

} // namespace BPrivate
