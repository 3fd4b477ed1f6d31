/*
 * What every view must be before it joins the tray, whether a factory made
 * it or it was rebuilt from a saved archive: a name, not empty, that a
 * request can name again (at most 255 bytes).
 */
#ifndef ITEM_CHECK_H
#define ITEM_CHECK_H

#include <string>

#include <SupportDefs.h>

class BArchivable;
class BMessage;
class BView;

static const size_t kMaxItemName = 255;

status_t check_item_view(const BView* view, std::string* reason);

// What the exception being handled says, for the one line that reports
// it; only inside a catch block.
std::string exception_text();

// Rebuilds a saved item's view from its archive: the view, or NULL with the
// reason. Whatever the archive's code throws is caught here.
BView* instantiate_item_view(BMessage* archive, std::string* reason);

#endif // ITEM_CHECK_H
