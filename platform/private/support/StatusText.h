// Words for a status value, for messages meant for people.
#ifndef _PRIVATE_STATUS_TEXT_H
#define _PRIVATE_STATUS_TEXT_H

#include <SupportDefs.h>

namespace BPrivate {

const char* StatusText(status_t status);

} // namespace BPrivate

#endif // _PRIVATE_STATUS_TEXT_H
