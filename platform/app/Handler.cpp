// Handlers and their tokens. A handler's link to its looper (fLooper) is
// changed only by the looper, under its lock; the registry keeps the same
// link for threads that do not hold that lock.
#include <Handler.h>

#include <Looper.h>
#include <Message.h>

#include "TokenSpace.h"

using BPrivate::TokenSpace;


BHandler::BHandler(const char* name) :
	fToken(-1),
	fName(name != NULL ? name : ""),
	fHasName(name != NULL),
	fLooper(NULL),
	fNextHandler(NULL)
{
	fToken = TokenSpace::Default().AddHandler(this);
}


BHandler::BHandler(BMessage* archive) :
	BArchivable(archive),
	fToken(-1),
	fHasName(false),
	fLooper(NULL),
	fNextHandler(NULL)
{
	const char* name;
	if (archive != NULL && archive->FindString("_name", &name) == B_OK) {
		fName = name;
		fHasName = true;
	}
	fToken = TokenSpace::Default().AddHandler(this);
}


BHandler::~BHandler()
{
	// A looper has already let go of itself and of its handlers in its own
	// destructor; anything else still in a looper leaves it here.
	if (fLooper != NULL && fLooper != this && LockLooper()) {
		BLooper* looper = fLooper;
		looper->RemoveHandler(this);
		looper->Unlock();
	}
	TokenSpace::Default().RemoveHandler(fToken);
}


BArchivable*
BHandler::Instantiate(BMessage* archive)
{
	if (!validate_instantiation(archive, "BHandler"))
		return NULL;
	return new BHandler(archive);
}


status_t
BHandler::Archive(BMessage* into, bool deep) const
{
	status_t status = BArchivable::Archive(into, deep);
	if (status == B_OK && fHasName)
		status = into->AddString("_name", fName.c_str());
	return status;
}


void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != NULL && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}


BLooper*
BHandler::Looper() const
{
	return fLooper;
}


void
BHandler::SetName(const char* name)
{
	fName = name != NULL ? name : "";
	fHasName = name != NULL;
}


const char*
BHandler::Name() const
{
	return fHasName ? fName.c_str() : NULL;
}


void
BHandler::SetNextHandler(BHandler* handler)
{
	fNextHandler = handler;
}


BHandler*
BHandler::NextHandler() const
{
	return fNextHandler;
}


bool
BHandler::LockLooper()
{
	return LockLooperWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}


status_t
BHandler::LockLooperWithTimeout(bigtime_t timeout)
{
	TokenSpace& space = TokenSpace::Default();
	int32 looperToken = space.LooperOf(fToken);
	if (looperToken < 0)
		return B_BAD_VALUE;
	return space.LockTarget(fToken, looperToken, timeout);
}


void
BHandler::UnlockLooper()
{
	if (fLooper != NULL)
		fLooper->Unlock();
}
