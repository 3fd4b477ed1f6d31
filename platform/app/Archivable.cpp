#include <Archivable.h>

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <Message.h>

namespace {

struct FreeDeleter {
	void operator()(char* pointer) const { free(pointer); }
};

bool
is_identifier(const std::string& part)
{
	if (part.empty())
		return false;
	for (size_t i = 0; i < part.size(); i++) {
		unsigned char c = static_cast<unsigned char>(part[i]);
		bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
			|| c == '_';
		bool digit = c >= '0' && c <= '9';
		if (!letter && !(digit && i > 0))
			return false;
	}
	return true;
}

// The symbol of "Name::Instantiate(BMessage*)" for a plain or nested class
// name ("A::B"), as the Itanium C++ ABI mangles it. Empty when the name is
// not one we can mangle (templates, anonymous namespaces, operators).
std::string
instantiate_symbol(const char* className)
{
	std::string symbol = "_ZN";
	const char* part = className;
	while (true) {
		const char* separator = strstr(part, "::");
		std::string component = separator != NULL
			? std::string(part, separator - part)
			: std::string(part);
		if (!is_identifier(component))
			return std::string();
		symbol += std::to_string(component.size());
		symbol += component;
		if (separator == NULL)
			break;
		part = separator + 2;
	}
	symbol += "11InstantiateEP8BMessage";
	return symbol;
}

int
collect_image_path(struct dl_phdr_info* info, size_t /*size*/, void* data)
{
	auto* paths = static_cast<std::vector<std::string>*>(data);
	if (info->dlpi_name != NULL && info->dlpi_name[0] != '\0')
		paths->emplace_back(info->dlpi_name);
	return 0;
}

} // namespace

BArchivable::BArchivable()
{
}

BArchivable::BArchivable(BMessage* /*from*/)
{
}

BArchivable::~BArchivable()
{
}

status_t
BArchivable::Archive(BMessage* into, bool /*deep*/) const
{
	if (into == NULL)
		return B_BAD_VALUE;
	const char* mangled = typeid(*this).name();
	int status = 0;
	std::unique_ptr<char, FreeDeleter> demangled(
		abi::__cxa_demangle(mangled, NULL, NULL, &status));
	return into->AddString("class",
		status == 0 && demangled ? demangled.get() : mangled);
}

BArchivable*
BArchivable::Instantiate(BMessage* /*from*/)
{
	return NULL;
}

bool
validate_instantiation(BMessage* from, const char* className)
{
	if (from == NULL || className == NULL)
		return false;
	const char* name;
	for (int32 i = 0; from->FindString("class", i, &name) == B_OK; i++) {
		if (strcmp(name, className) == 0)
			return true;
	}
	return false;
}

instantiation_func
find_instantiation_func(const char* className)
{
	if (className == NULL)
		return NULL;
	std::string symbol = instantiate_symbol(className);
	if (symbol.empty())
		return NULL;

	void* function = dlsym(RTLD_DEFAULT, symbol.c_str());
	if (function == NULL) {
		// Add-ons are loaded with RTLD_LOCAL, out of the global scope, so
		// ask every loaded image by its own handle. The paths are
		// gathered first: the loader's lock is held during the walk, and
		// dlopen inside it would deadlock.
		std::vector<std::string> paths;
		dl_iterate_phdr(collect_image_path, &paths);
		for (const std::string& path : paths) {
			// RTLD_NOLOAD never loads anything new; it only takes a
			// reference, which dlclose gives back at once. The function
			// stays valid as long as its image's real owner keeps it.
			void* image = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_LAZY);
			if (image == NULL)
				continue;
			function = dlsym(image, symbol.c_str());
			dlclose(image);
			if (function != NULL)
				break;
		}
	}
	return reinterpret_cast<instantiation_func>(function);
}

BArchivable*
instantiate_object(BMessage* from)
{
	if (from == NULL)
		return NULL;
	const char* name;
	for (int32 i = 0; from->FindString("class", i, &name) == B_OK; i++) {
		instantiation_func function = find_instantiation_func(name);
		if (function != NULL)
			return function(from);
	}
	return NULL;
}
