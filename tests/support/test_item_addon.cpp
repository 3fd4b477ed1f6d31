// An add-on for tests of the tray host. Its view, "Test Item", counts how
// many times it has been attached in its life, across archives: each
// attachment sends the view a message that bumps the count, and the view
// paints itself in a grey of 40 times the count. So a view that comes back
// from a saved archive shows a lighter grey than a new one.
//
// Built three times: as TestItem; with TEST_ITEM_NULL_FACTORY as NullItem,
// whose factory returns nothing; and with TEST_ITEM_NO_FACTORY as
// NoFactory, a shared object without the factory at all.
#include <Archivable.h>
#include <Message.h>
#include <Messenger.h>
#include <View.h>

class TestItemView : public BView {
public:
	TestItemView() :
		BView(BRect(0, 0, 5, 5), "Test Item", B_FOLLOW_NONE, B_WILL_DRAW),
		fGeneration(0)
	{
	}

	TestItemView(BMessage* archive) :
		BView(archive),
		fGeneration(0)
	{
		archive->FindInt32("generation", &fGeneration);
	}

	static BArchivable* Instantiate(BMessage* archive);

	status_t Archive(BMessage* archive, bool deep) const override
	{
		status_t status = BView::Archive(archive, deep);
		if (status == B_OK)
			status = archive->AddInt32("generation", fGeneration);
		return status;
	}

	void AttachedToWindow() override { BMessenger(this).SendMessage('bump'); }

	void MessageReceived(BMessage* message) override
	{
		if (message->what == 'bump') {
			fGeneration++;
			Draw(Bounds());
			return;
		}
		BView::MessageReceived(message);
	}

	void Draw(BRect) override
	{
		uint8 grey = (uint8)(fGeneration * 40);
		SetHighColor(grey, grey, grey);
		FillRect(Bounds());
	}

private:
	int32 fGeneration;
};


// Out of the class, so that the image exports it for archives to find.
BArchivable*
TestItemView::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "TestItemView"))
		return NULL;
	return new TestItemView(archive);
}


#ifndef TEST_ITEM_NO_FACTORY
extern "C" _EXPORT BView*
instantiate_deskbar_item()
{
#ifdef TEST_ITEM_NULL_FACTORY
	return NULL;
#else
	return new TestItemView;
#endif
}
#endif
