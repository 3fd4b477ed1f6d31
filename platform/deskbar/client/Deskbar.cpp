#include <Deskbar.h>

#include <stdio.h>

#include <string>

#include <Entry.h>
#include <Message.h>
#include <Path.h>

#include "DeskbarProtocol.h"

using namespace BPrivate;

// Loading an add-on and attaching its view happens in the service while we
// wait; a service that takes longer than this is treated as absent.
static const bigtime_t kRequestTimeout = 10000000;


// A service that is there but does not answer is worth a line: the caller
// only sees a status.
static status_t
Send(const BMessage& request, BMessage* reply)
{
	std::string error;
	status_t status = SendDeskbarRequest(request, reply, kRequestTimeout,
		&error);
	if (status == B_TIMED_OUT)
		fprintf(stderr, "BDeskbar: %s\n", error.c_str());
	return status;
}


BDeskbar::BDeskbar()
{
}


BDeskbar::~BDeskbar()
{
}


bool
BDeskbar::IsRunning() const
{
	BMessage request(kDeskbarListItems), reply;
	return Send(request, &reply) == B_OK;
}


bool
BDeskbar::HasItem(const char* name) const
{
	if (name == NULL)
		return false;
	BMessage request(kDeskbarHasItem), reply;
	request.AddString("name", name);
	if (Send(request, &reply) != B_OK)
		return false;
	bool result = false;
	reply.FindBool("result", &result);
	return result;
}


status_t
BDeskbar::AddItem(entry_ref* addon, int32* id)
{
	if (addon == NULL)
		return B_BAD_VALUE;

	BEntry entry(addon, false);
	BPath path;
	status_t status = entry.GetPath(&path);
	if (status != B_OK)
		return status;

	BMessage request(kDeskbarAddItem), reply;
	request.AddString("path", path.Path());
	status = Send(request, &reply);
	if (status != B_OK)
		return status;
	if (reply.FindInt32("status", &status) != B_OK)
		return B_BAD_REPLY;
	if (status == B_OK && id != NULL)
		reply.FindInt32("id", id);
	return status;
}


status_t
BDeskbar::RemoveItem(const char* name)
{
	if (name == NULL)
		return B_BAD_VALUE;
	BMessage request(kDeskbarRemoveItem), reply;
	request.AddString("name", name);
	status_t status = Send(request, &reply);
	if (status != B_OK)
		return status;
	if (reply.FindInt32("status", &status) != B_OK)
		return B_BAD_REPLY;
	return status;
}


int32
BDeskbar::CountItems() const
{
	BMessage request(kDeskbarListItems), reply;
	if (Send(request, &reply) != B_OK)
		return 0;
	type_code type;
	int32 count = 0;
	if (reply.GetInfo("name", &type, &count) != B_OK)
		return 0;
	return count;
}
