// How the status notifier's objects write what they answer on the bus: a
// property found by its name in a table of the object's, a container
// filled between its opening and its closing, a method's reply made, filled
// and sent. Each step goes on only while the last succeeded; the first
// negative errno is what the caller gets.
//
// Called in the thread that uses the message's connection (BusLoop.h).
#ifndef STATUS_NOTIFIER_BUS_REPLY_H
#define STATUS_NOTIFIER_BUS_REPLY_H

#include <cerrno>
#include <cstring>
#include <span>

#include <systemd/sd-bus.h>

namespace BPrivate {

// One property of an object of type Object: its name, and how its value
// is appended (its signature is the object table's), or for a string that
// never changes, the string.
template<typename Object> struct BusProperty {
	const char* name;
	int (*append)(sd_bus_message* reply, const Object& object);
	const char* text = nullptr; // when append is null
};


template<typename Object>
int
AppendProperty(std::span<const BusProperty<Object>> table, const char* name,
	sd_bus_message* reply, const Object& object)
{
	for (const BusProperty<Object>& each : table) {
		if (strcmp(each.name, name) != 0)
			continue;
		if (each.append == nullptr)
			return sd_bus_message_append(reply, "s", each.text);
		return each.append(reply, object);
	}
	return -ENOENT;
}


template<typename Fill>
int
AppendContainer(sd_bus_message* m, char type, const char* contents, Fill&& fill)
{
	int r = sd_bus_message_open_container(m, type, contents);
	if (r >= 0)
		r = fill();
	if (r >= 0)
		r = sd_bus_message_close_container(m);
	return r;
}


// The reply to call, as fill(reply) writes it.
template<typename Fill>
int
SendReply(sd_bus_message* call, Fill&& fill)
{
	sd_bus_message* reply = nullptr;
	int r = sd_bus_message_new_method_return(call, &reply);
	if (r >= 0)
		r = fill(reply);
	if (r >= 0)
		r = sd_bus_send(nullptr, reply, nullptr);
	sd_bus_message_unref(reply);
	return r;
}

} // namespace BPrivate

#endif // STATUS_NOTIFIER_BUS_REPLY_H
