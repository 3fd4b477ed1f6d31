// An add-on for the archiving tests. The test loads it with RTLD_LOCAL, as
// the deskbar loads add-ons, so its Instantiate is outside the global scope.
#include <Archivable.h>
#include <Message.h>

namespace archive_addon {

class LocalItem : public BArchivable {
public:
	explicit LocalItem(BMessage* from) :
		BArchivable(from)
	{
	}

	static BArchivable* Instantiate(BMessage* from);
};

BArchivable*
LocalItem::Instantiate(BMessage* from)
{
	if (!validate_instantiation(from, "archive_addon::LocalItem"))
		return NULL;
	return new LocalItem(from);
}

} // namespace archive_addon
