// Writes one of a definition's icons (one byte per pixel, indices into the
// system colour map, 255 transparent) as a PNG image for the desktop's icon
// themes, scaled to any square size by nearest neighbour so that the pixel
// art stays sharp.
#ifndef _ICON_EXPORT_H
#define _ICON_EXPORT_H

#include <cstdint>
#include <string>
#include <vector>

// False with *error set when the data is no square icon, the size is out of
// range or the file cannot be written (with the system's reason).
bool ExportIconPng(const std::vector<uint8_t>& icon, int size,
	const std::string& path, std::string* error);

#endif // _ICON_EXPORT_H
