/*
 * Decides from a file's bytes alone whether it is an ELF shared object built for this machine and,
 * on request, whether it exports a function of a given name, so none of its code runs.
 * CheckAddOnFile() maps the file and hands the bytes to CheckAddOnImage(), which goes from the
 * file header to the section table, the dynamic symbols and their names. Offsets and counts taken
 * from the file are tested against its size before they are followed. A refusal writes its cause
 * to *reason, while B_OK leaves that string alone.
 */
#include "AddOnImage.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BPrivate {

namespace {

#if __SIZEOF_POINTER__ == 8
const unsigned char kClass = ELFCLASS64;
#else
const unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const unsigned char kByteOrder = ELFDATA2LSB;
#else
const unsigned char kByteOrder = ELFDATA2MSB;
#endif

// The machine this was built for; 0 where it is not listed, which leaves
// the machine to the loader.
#if defined(__x86_64__)
const int kMachine = EM_X86_64;
#elif defined(__i386__)
const int kMachine = EM_386;
#elif defined(__aarch64__)
const int kMachine = EM_AARCH64;
#elif defined(__arm__)
const int kMachine = EM_ARM;
#elif defined(__riscv)
const int kMachine = EM_RISCV;
#elif defined(__powerpc64__)
const int kMachine = EM_PPC64;
#else
const int kMachine = 0;
#endif

// Whether [offset, offset + count * size) lies inside the file.
bool
Inside(size_t fileSize, uint64_t offset, uint64_t count, uint64_t size)
{
	// Dividing avoids the overflow that count * size could run into, and the first test keeps the
	// subtraction from wrapping. With 1000 bytes, offset 900 and size 64, 100 / 64 gives 1, so one
	// entry fits and two do not.
	return offset <= fileSize && count <= (fileSize - offset) / size;
}

} // namespace


status_t
CheckAddOnImage(const uint8* bytes, size_t size, const char* symbol,
	std::string* reason)
{
	ElfW(Ehdr) header;
	if (bytes == NULL || size < sizeof(header)
		|| memcmp(bytes, ELFMAG, SELFMAG) != 0) {
		*reason = "not an ELF file";
		return B_NOT_AN_EXECUTABLE;
	}
	// Copied out because the bytes may not be aligned for the struct.
	memcpy(&header, bytes, sizeof(header));
	if (header.e_ident[EI_CLASS] != kClass
		|| header.e_ident[EI_DATA] != kByteOrder
		|| header.e_ident[EI_VERSION] != EV_CURRENT
		|| (kMachine != 0 && header.e_machine != kMachine)) {
		*reason = "built for another kind of machine";
		return B_NOT_AN_EXECUTABLE;
	}
	// Position-independent executables carry ET_DYN too and pass here.
	if (header.e_type != ET_DYN) {
		*reason = "not a shared object";
		return B_NOT_AN_EXECUTABLE;
	}
	if (symbol == NULL)
		return B_OK;

	size_t symbolLength = strlen(symbol);
	// section() steps by the size of our own struct, so a table with another entry size would be
	// read askew.
	if (header.e_shentsize != sizeof(ElfW(Shdr))
		|| !Inside(size, header.e_shoff, header.e_shnum, sizeof(ElfW(Shdr)))) {
		*reason = "its section table is damaged";
		return B_NOT_AN_EXECUTABLE;
	}

	auto section = [&](size_t index) {
		ElfW(Shdr) entry;
		memcpy(&entry, bytes + header.e_shoff + index * sizeof(entry),
			sizeof(entry));
		return entry;
	};

	bool foundOther = false;
	for (size_t i = 0; i < header.e_shnum; i++) {
		ElfW(Shdr) symbols = section(i);
		if (symbols.sh_type != SHT_DYNSYM)
			continue;
		if (symbols.sh_entsize != sizeof(ElfW(Sym))
			|| symbols.sh_link >= header.e_shnum
			|| !Inside(size, symbols.sh_offset,
				symbols.sh_size / sizeof(ElfW(Sym)), sizeof(ElfW(Sym)))) {
			*reason = "its symbol table is damaged";
			return B_NOT_AN_EXECUTABLE;
		}
		ElfW(Shdr) strings = section(symbols.sh_link);
		if (strings.sh_type != SHT_STRTAB
			|| !Inside(size, strings.sh_offset, strings.sh_size, 1)) {
			*reason = "its symbol names are damaged";
			return B_NOT_AN_EXECUTABLE;
		}
		const char* names = (const char*)bytes + strings.sh_offset;

		size_t count = symbols.sh_size / sizeof(ElfW(Sym));
		for (size_t s = 0; s < count; s++) {
			ElfW(Sym) entry;
			memcpy(&entry, bytes + symbols.sh_offset + s * sizeof(entry),
				sizeof(entry));
			// The name and its terminating zero must be inside the table.
			if (entry.st_name >= strings.sh_size
				|| strings.sh_size - entry.st_name < symbolLength + 1
				|| memcmp(names + entry.st_name, symbol, symbolLength + 1) != 0)
				continue;
			// The ELF64 macros serve 32-bit files too, as both classes pack these bits alike:
			// st_info 0x12 is type 2, STT_FUNC, and binding 1, STB_GLOBAL.
			int type = ELF64_ST_TYPE(entry.st_info);
			int binding = ELF64_ST_BIND(entry.st_info);
			int visibility = ELF64_ST_VISIBILITY(entry.st_other);
			if ((type == STT_FUNC || type == STT_GNU_IFUNC)
				&& entry.st_shndx != SHN_UNDEF
				&& (binding == STB_GLOBAL || binding == STB_WEAK)
				&& (visibility == STV_DEFAULT || visibility == STV_PROTECTED))
				return B_OK;
			// The search goes on, since a later entry may still be the exported function; this
			// only chooses the message.
			foundOther = true;
		}
	}

	*reason = foundOther ? std::string("it has a symbol named ") + symbol
			+ ", but not an exported function"
						 : std::string("it does not export ") + symbol;
	return B_MISSING_SYMBOL;
}


status_t
CheckAddOnFile(const char* path, const char* symbol, std::string* reason)
{
	// Without O_NONBLOCK, opening a FIFO that has no writer would hang before the file type is
	// checked.
	int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0) {
		*reason = strerror(errno);
		return B_ENTRY_NOT_FOUND;
	}
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
		close(fd);
		*reason = "not a regular file";
		return B_NOT_AN_EXECUTABLE;
	}
	// mmap() refuses a length of zero, so this case gets its own reason.
	if (st.st_size == 0) {
		close(fd);
		*reason = "an empty file";
		return B_NOT_AN_EXECUTABLE;
	}

	void* bytes = mmap(NULL, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
	close(fd);
	if (bytes == MAP_FAILED) {
		*reason = strerror(errno);
		return B_NOT_AN_EXECUTABLE;
	}
	status_t status = CheckAddOnImage((const uint8*)bytes, st.st_size, symbol,
		reason);
	munmap(bytes, st.st_size);
	return status;
}

} // namespace BPrivate
