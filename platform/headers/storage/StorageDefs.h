// Limits and common types of the storage kit. Devices and inodes are the
// host's own types, so that a reference compares with what stat() reports.
#ifndef _STORAGE_DEFS_H
#define _STORAGE_DEFS_H

#include <sys/types.h>

#include <SupportDefs.h>

#define B_FILE_NAME_LENGTH 256
#define B_PATH_NAME_LENGTH 1024
#define B_ATTR_NAME_LENGTH (B_FILE_NAME_LENGTH - 1)
#define B_MIME_TYPE_LENGTH (B_ATTR_NAME_LENGTH - 15)

#endif // _STORAGE_DEFS_H
