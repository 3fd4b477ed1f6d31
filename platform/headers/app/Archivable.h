// Objects that can be written into a message and rebuilt from one.
// An archive names its classes in the string field "class", most derived
// first; instantiate_object looks up the static Instantiate of such a class
// in every image loaded into the process, add-ons included. That look-up
// is by symbol, so a class's Instantiate must be defined out of line (an
// inline one that nothing calls is never emitted) and visible.
#ifndef _ARCHIVABLE_H
#define _ARCHIVABLE_H

#include <SupportDefs.h>

class BMessage;

class BArchivable {
public:
	BArchivable();
	BArchivable(BMessage* from);
	virtual ~BArchivable();

	// Adds "class" with the name of the object's most derived class.
	virtual status_t Archive(BMessage* into, bool deep = true) const;
	static BArchivable* Instantiate(BMessage* from);
};

typedef BArchivable* (*instantiation_func)(BMessage*);

BArchivable* instantiate_object(BMessage* from);
bool validate_instantiation(BMessage* from, const char* className);
instantiation_func find_instantiation_func(const char* className);

#endif // _ARCHIVABLE_H
