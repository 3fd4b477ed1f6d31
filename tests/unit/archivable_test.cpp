// Archiving: the class names an archive carries and finding a class's
// Instantiate by name, in the program and in an add-on loaded RTLD_LOCAL.
#include <Archivable.h>
#include <Message.h>

#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Defined out of line and exported (the test links with ENABLE_EXPORTS),
// so that their Instantiate functions are symbols of this program.
class PlainItem : public BArchivable {
public:
	PlainItem() {}
	explicit PlainItem(BMessage* from) :
		BArchivable(from)
	{
	}
	static BArchivable* Instantiate(BMessage* from);
};

BArchivable*
PlainItem::Instantiate(BMessage* from)
{
	if (!validate_instantiation(from, "PlainItem"))
		return NULL;
	return new PlainItem(from);
}

namespace archive_test {

class Shape : public BArchivable {
public:
	Shape() {}
	explicit Shape(BMessage* from) :
		BArchivable(from)
	{
	}
	static BArchivable* Instantiate(BMessage* from);
};

BArchivable*
Shape::Instantiate(BMessage* from)
{
	if (!validate_instantiation(from, "archive_test::Shape"))
		return NULL;
	return new Shape(from);
}

namespace inner {

class Circle : public Shape {
public:
	Circle() {}
	explicit Circle(BMessage* from) :
		Shape(from)
	{
	}
	static BArchivable* Instantiate(BMessage* from);
};

BArchivable*
Circle::Instantiate(BMessage* from)
{
	if (!validate_instantiation(from, "archive_test::inner::Circle"))
		return NULL;
	return new Circle(from);
}

} // namespace inner
} // namespace archive_test

namespace {

using archive_test::Shape;
using archive_test::inner::Circle;

BMessage
archive_of(std::vector<const char*> classes)
{
	BMessage archive;
	for (const char* name : classes)
		archive.AddString("class", name);
	return archive;
}

TEST(Archivable, ArchiveNamesTheMostDerivedClass)
{
	Circle circle;
	const BArchivable& asBase = circle;
	BMessage archive;
	ASSERT_EQ(asBase.Archive(&archive), B_OK);
	EXPECT_STREQ(archive.GetString("class"), "archive_test::inner::Circle");

	BMessage plain;
	ASSERT_EQ(PlainItem().Archive(&plain, false), B_OK);
	EXPECT_STREQ(plain.GetString("class"), "PlainItem");
	EXPECT_EQ(asBase.Archive(NULL), B_BAD_VALUE);
}

TEST(Archivable, ValidateLooksAtEveryClassValue)
{
	BMessage two = archive_of({ "Other", "PlainItem" });
	BMessage mistyped;
	mistyped.AddInt32("class", 1);

	EXPECT_TRUE(validate_instantiation(&two, "PlainItem"));
	EXPECT_TRUE(validate_instantiation(&two, "Other"));
	EXPECT_FALSE(validate_instantiation(&two, "Plain"));
	EXPECT_FALSE(validate_instantiation(&mistyped, "PlainItem"));
	BMessage empty;
	EXPECT_FALSE(validate_instantiation(&empty, "PlainItem"));
	EXPECT_FALSE(validate_instantiation(NULL, "PlainItem"));
	EXPECT_FALSE(validate_instantiation(&two, NULL));
}

TEST(Archivable, FindsInstantiateByClassName)
{
	EXPECT_EQ(find_instantiation_func("PlainItem"), &PlainItem::Instantiate);
	EXPECT_EQ(find_instantiation_func("archive_test::Shape"),
		&Shape::Instantiate);
	EXPECT_EQ(find_instantiation_func("archive_test::inner::Circle"),
		&Circle::Instantiate);
	// The platform's own base class lives in the library.
	EXPECT_EQ(find_instantiation_func("BArchivable"),
		&BArchivable::Instantiate);

	for (const char* name : { "", "NoSuchClass", "Circle", "::PlainItem",
			 "PlainItem::", "archive_test::", "archive_test:::Shape",
			 "PlainItem<int>", "1PlainItem", "Plain Item", "(anonymous)" }) {
		SCOPED_TRACE(name);
		EXPECT_EQ(find_instantiation_func(name), nullptr);
	}
	EXPECT_EQ(find_instantiation_func(NULL), nullptr);
}

TEST(Archivable, InstantiateObjectTriesClassesInOrder)
{
	// The first class whose Instantiate is found decides, even when it
	// then refuses.
	BMessage unknownFirst = archive_of({ "NoSuchClass", "PlainItem" });
	std::unique_ptr<BArchivable> object(instantiate_object(&unknownFirst));
	EXPECT_NE(dynamic_cast<PlainItem*>(object.get()), nullptr);

	BMessage circle;
	Circle().Archive(&circle);
	circle.AddString("class", "archive_test::Shape");
	object.reset(instantiate_object(&circle));
	EXPECT_NE(dynamic_cast<Circle*>(object.get()), nullptr);

	BMessage base = archive_of({ "BArchivable", "PlainItem" });
	EXPECT_EQ(instantiate_object(&base), nullptr);

	BMessage none = archive_of({ "NoSuchClass" });
	EXPECT_EQ(instantiate_object(&none), nullptr);
	BMessage empty;
	EXPECT_EQ(instantiate_object(&empty), nullptr);
	EXPECT_EQ(instantiate_object(NULL), nullptr);
}

TEST(Archivable, FindsInstantiateInAnAddOnLoadedLocally)
{
	const char* symbol = "_ZN13archive_addon9LocalItem11InstantiateEP8BMessage";
	void* image = dlopen(ARCHIVABLE_TEST_ADDON, RTLD_NOW | RTLD_LOCAL);
	ASSERT_NE(image, nullptr) << dlerror();
	// Out of the global scope, as the deskbar's add-ons are.
	EXPECT_EQ(dlsym(RTLD_DEFAULT, symbol), nullptr);

	BMessage archive = archive_of({ "archive_addon::LocalItem" });
	{
		std::unique_ptr<BArchivable> object(instantiate_object(&archive));
		ASSERT_NE(object, nullptr);
		BMessage again;
		object->Archive(&again);
		EXPECT_STREQ(again.GetString("class"), "archive_addon::LocalItem");
	}

	// The look-up gave back every reference it took: closing the add-on
	// unloads it.
	ASSERT_EQ(dlclose(image), 0);
	EXPECT_EQ(find_instantiation_func("archive_addon::LocalItem"), nullptr);
}

} // namespace
