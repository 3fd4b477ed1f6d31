#include "ItemIconTheme.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <zlib.h>

#include "RuntimeDirectory.h"

namespace BPrivate {

namespace {

const char* const kThemes = "deskbar-icons";
// Room for a name: "deskbar-", a pid, a serial and a generation.
constexpr size_t kNameRoom = 64;

// The sizes of the theme's directories: the icon sizes of panels at
// scale 1 and 2. A host asks for its icon size at its scale and a theme
// lookup takes the directory nearest in pixels, so the one of twice a
// size serves that size at scale 2 too.
constexpr int32_t kThemeSizes[] = { 16, 20, 22, 24, 28, 32, 40, 44, 48, 64 };

// Changes a size is still written after a host last read it. Hosts read
// again with each change they hear of; one that skipped this many and
// then reads finds its size linked, the picture current but scaled, once.
constexpr uint64_t kForgetAfter = 16;

// The one size written while no host reads any (hosts that show the
// pixmaps): the commonest panel icon size, and a small file.
constexpr int32_t kAnchorSize = 22;

// Where a name's files are, as bits: one for each size's own directory,
// and this one for the directory the sizes not written share.
constexpr size_t kShared = std::size(kThemeSizes);


std::string
DirectoryName(int32_t size)
{
	std::string side = std::to_string(size);
	return side + "x" + side + "/apps";
}


void
PutBig(std::vector<uint8_t>& out, uint32_t value)
{
	out.push_back((uint8_t)(value >> 24));
	out.push_back((uint8_t)(value >> 16));
	out.push_back((uint8_t)(value >> 8));
	out.push_back((uint8_t)value);
}


// Closes the chunk that starts at `start` (its length field).
void
EndChunk(std::vector<uint8_t>& out, size_t start)
{
	uint32_t length = (uint32_t)(out.size() - start - 8);
	for (int i = 0; i < 4; i++)
		out[start + i] = (uint8_t)(length >> (24 - 8 * i));
	PutBig(out,
		(uint32_t)crc32(0, out.data() + start + 4,
			(uInt)(out.size() - start - 4)));
}


size_t
BeginChunk(std::vector<uint8_t>& out, const char* type)
{
	size_t start = out.size();
	PutBig(out, 0);
	for (int i = 0; i < 4; i++)
		out.push_back((uint8_t)type[i]);
	return start;
}


// A PNG of a square ARGB32 pixmap (bytes A, R, G, B), its data in stored
// deflate blocks: a host reads it at once, and compressing would cost more
// than the few kilobytes it saves in a runtime directory held in memory.
// out keeps its room from one file to the next.
void
EncodePng(const ItemPixmap& pixmap, std::vector<uint8_t>& out)
{
	static const uint8_t kSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a,
		'\n' };
	size_t side = (size_t)pixmap.Side();
	size_t rowLength = 1 + side * 4;
	size_t total = rowLength * side;
	// Stored blocks of at most 65535 bytes; a block ends with each row
	// that would cross that, so a row is never split.
	size_t rowsPerBlock = std::max<size_t>(1, 65535 / rowLength);
	size_t blocks = std::max<size_t>(1,
		(side + rowsPerBlock - 1) / rowsPerBlock);
	out.clear();
	out.reserve(sizeof(kSignature) + 25 + 12 + 2 + blocks * 5 + total + 4 + 12);
	out.assign(std::begin(kSignature), std::end(kSignature));

	size_t header = BeginChunk(out, "IHDR");
	PutBig(out, (uint32_t)side);
	PutBig(out, (uint32_t)side);
	// 8 bits, RGBA, deflate, filters of method 0, no interlace.
	for (uint8_t byte : { 8, 6, 0, 0, 0 })
		out.push_back(byte);
	EndChunk(out, header);

	size_t data = BeginChunk(out, "IDAT");
	out.push_back(0x78);
	out.push_back(0x01);
	const uint8_t* pixels = pixmap.Bytes().data();
	uLong adler = adler32(0, nullptr, 0);
	size_t row = 0;
	do {
		size_t rows = std::min(rowsPerBlock, side - row);
		size_t length = rows * rowLength;
		bool last = row + rows >= side;
		out.push_back(last ? 1 : 0);
		out.push_back((uint8_t)length);
		out.push_back((uint8_t)(length >> 8));
		out.push_back((uint8_t)~length);
		out.push_back((uint8_t)(~length >> 8));
		size_t at = out.size();
		out.resize(at + length);
		uint8_t* to = out.data() + at;
		for (size_t y = row; y < row + rows; y++) {
			const uint8_t* from = pixels + y * side * 4;
			*to++ = 0; // the row's filter: none
			for (size_t x = 0; x < side; x++, from += 4, to += 4) {
				// A, R, G, B to R, G, B, A.
				to[0] = from[1];
				to[1] = from[2];
				to[2] = from[3];
				to[3] = from[0];
			}
		}
		adler = adler32(adler, out.data() + at, (uInt)length);
		row += rows;
	} while (row < side);
	PutBig(out, (uint32_t)adler);
	EndChunk(out, data);

	size_t end = BeginChunk(out, "IEND");
	EndChunk(out, end);
}


// Writes bytes over the start of the file open as fd.
bool
WriteAt(int fd, const uint8_t* bytes, size_t length)
{
	size_t done = 0;
	while (done < length) {
		ssize_t n = pwrite(fd, bytes + done, length - done, (off_t)done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += (size_t)n;
	}
	return true;
}


// Writes bytes to path through a file beside it, renamed into place.
bool
WriteWhole(const std::string& path, const uint8_t* bytes, size_t length)
{
	std::string temporary = path + ".part";
	int fd = open(temporary.c_str(),
		O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
	if (fd < 0)
		return false;
	bool written = WriteAt(fd, bytes, length);
	bool whole = close(fd) == 0 && written;
	if (!whole || rename(temporary.c_str(), path.c_str()) != 0) {
		unlink(temporary.c_str());
		return false;
	}
	return true;
}


bool
ProcessIsGone(const std::string& entry)
{
	size_t dash = entry.find('-');
	if (dash == 0 || dash == std::string::npos)
		return false;
	char* end = nullptr;
	long pid = strtol(entry.c_str(), &end, 10);
	if (end != entry.c_str() + dash || pid <= 0)
		return false;
	return kill((pid_t)pid, 0) != 0 && errno == ESRCH;
}

} // namespace


void
RemoveLeftIconThemes(const std::string& base)
{
	std::error_code ignored;
	std::filesystem::directory_iterator it(base + "/" + kThemes, ignored);
	for (; !ignored && it != std::filesystem::directory_iterator();
		 it.increment(ignored)) {
		if (ProcessIsGone(it->path().filename().string()))
			std::filesystem::remove_all(it->path(), ignored);
	}
}


bool
IsInMemory(const std::string& path)
{
	struct statfs fs;
	if (statfs(path.c_str(), &fs) != 0)
		return false;
	return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
}


std::string
IconThemeBase(const std::string& runtime, std::string* error)
{
	if (!runtime.empty() && IsInMemory(runtime))
		return runtime;
	const char* const kMemory = "/dev/shm";
	if (!IsInMemory(kMemory)) {
		*error = (runtime.empty() ? std::string("no runtime directory")
								  : runtime + " is not held in memory")
			+ ", nor is there a " + kMemory;
		return std::string();
	}
	// Beside other users' there: it must be made by and for this one, or
	// it is not used.
	std::string path = std::string(kMemory) + "/libbe-"
		+ std::to_string(getuid());
	if (!MakePrivateDirectory(path, error))
		return std::string();
	return path;
}


ItemIconTheme::Directory::Directory(Directory&& other) noexcept :
	fd(other.fd),
	name(other.name),
	previous(other.previous),
	next(other.next),
	watch(other.watch),
	side(other.side),
	link(std::move(other.link)),
	newLink(std::move(other.newLink)),
	shared(other.shared),
	pixmap(std::move(other.pixmap)),
	stale(other.stale),
	readAt(other.readAt)
{
	other.fd = -1;
	other.name.fd = other.previous.fd = other.next.fd = -1;
}


ItemIconTheme::Directory::~Directory()
{
	for (int open : { fd, name.fd, previous.fd, next.fd }) {
		if (open >= 0)
			close(open);
	}
}


void
ItemIconTheme::CloseFiles(IconFile Directory::*file)
{
	for (Directory& directory : fDirectories) {
		IconFile& each = directory.*file;
		if (each.fd >= 0)
			close(each.fd);
		each = IconFile();
	}
}


void
ItemIconTheme::Close()
{
	fDirectories.clear();
	if (fTheme >= 0)
		close(fTheme);
	fTheme = -1;
	if (fShared >= 0)
		close(fShared);
	fShared = -1;
	if (fReads >= 0)
		close(fReads);
	fReads = -1;
}


ItemIconTheme::~ItemIconTheme()
{
	Close();
	if (fPath.empty())
		return;
	std::error_code ignored;
	std::filesystem::remove_all(fPath, ignored);
}


bool
ItemIconTheme::Open(const std::string& base, int32_t serial, std::string* error)
{
	std::string themes = base + "/" + kThemes;
	if (!MakePrivateDirectory(themes, error))
		return false;
	RemoveLeftIconThemes(base);
	std::string pid = std::to_string(getpid());
	std::string path = themes + "/" + pid + "-" + std::to_string(serial);
	// Ours from an earlier life of this pid: nobody shows it any more.
	std::error_code ignored;
	std::filesystem::remove_all(path, ignored);
	if (!MakePrivateDirectory(path, error))
		return false;
	fDirectories.clear();
	// Without inotify (a user's instances are few) every size is written.
	fReads = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	error->clear();
	std::string theme = path + "/hicolor";
	bool made = MakePrivateDirectory(theme, error);
	for (size_t i = 0; made && i < std::size(kThemeSizes); i++) {
		std::string size = std::to_string(kThemeSizes[i]);
		size += "x" + size;
		Directory directory;
		directory.side = kThemeSizes[i];
		directory.link = size + "/apps";
		directory.newLink = size + "/apps.new";
		made = MakePrivateDirectory(theme + "/" + size, error)
			&& OpenWatched(theme + "/" + size + "/files", &directory.fd,
				&directory.watch, error)
			&& symlink("files", (theme + "/" + directory.link).c_str()) == 0;
		if (!made && error->empty())
			*error = theme + "/" + directory.link + ": " + strerror(errno);
		fDirectories.push_back(std::move(directory));
	}
	made = made
		&& OpenWatched(theme + "/shared", &fShared, &fSharedWatch, error);
	if (made) {
		fTheme = open(theme.c_str(),
			O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
		made = fTheme >= 0;
	}
	if (!made) {
		Close();
		std::filesystem::remove_all(path, ignored);
		return false;
	}
	fPath = path;
	fPrefix = "deskbar-" + pid + "-" + std::to_string(serial) + "-";
	for (std::string* name : { &fName, &fPrevious, &fNext }) {
		name->clear();
		name->reserve(kNameRoom);
	}
	fNameAt = fPreviousAt = fNextAt = 0;
	if (!WriteIndex(error)) {
		Close();
		std::filesystem::remove_all(path, ignored);
		fPath.clear();
		return false;
	}
	return true;
}


// Makes a directory of the theme and opens it, watched for what hosts read
// in it: a host's reading of a file closes it unwritten (ours are
// written), and a listing of the directory is a directory's.
bool
ItemIconTheme::OpenWatched(const std::string& path, int* fd, int* watch,
	std::string* error)
{
	if (!MakePrivateDirectory(path, error))
		return false;
	*fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
	if (*fd < 0) {
		*error = path + ": " + strerror(errno);
		return false;
	}
	if (fReads >= 0) {
		*watch = inotify_add_watch(fReads, path.c_str(),
			IN_CLOSE_NOWRITE | IN_ONLYDIR | IN_DONT_FOLLOW);
		if (*watch < 0) {
			close(fReads);
			fReads = -1;
		}
	}
	return true;
}


bool
ItemIconTheme::WriteIndex(std::string* error)
{
	std::string index = "[Icon Theme]\nName=hicolor\nComment=deskbar\n"
						"Directories=";
	for (size_t i = 0; i < std::size(kThemeSizes); i++)
		index += (i > 0 ? "," : "") + DirectoryName(kThemeSizes[i]);
	index += "\n";
	for (int32_t size : kThemeSizes) {
		index += "\n[" + DirectoryName(size) + "]\nSize=" + std::to_string(size)
			+ "\nType=Fixed\nContext=Applications\n";
	}
	std::string file = fPath + "/hicolor/index.theme";
	if (!WriteWhole(file, (const uint8_t*)index.data(), index.size())) {
		*error = file + ": " + strerror(errno);
		return false;
	}
	return true;
}


void
ItemIconTheme::LayOut(int32_t width, int32_t height, int32_t drawnScale)
{
	for (size_t i = 0; i < fDirectories.size(); i++) {
		fDirectories[i].pixmap.LayOut(kThemeSizes[i], width, height,
			drawnScale);
		fDirectories[i].stale = PixelArea();
	}
}


// Takes in what hosts read since the last change, as far as inotify has
// it now: a read it has not yet queued counts with the next change.
void
ItemIconTheme::LearnReads()
{
	if (fReads < 0)
		return;
	alignas(struct inotify_event) char events[4096];
	for (;;) {
		ssize_t length = read(fReads, events, sizeof(events));
		if (length < 0 && errno == EINTR)
			continue;
		if (length <= 0)
			return;
		for (ssize_t at = 0; at < length;) {
			const auto* event = (const struct inotify_event*)(events + at);
			at += (ssize_t)(sizeof(struct inotify_event) + event->len);
			// Reads were lost, or a host read at a size not written: any
			// size may be wanted.
			if ((event->mask & IN_Q_OVERFLOW) != 0
				|| (event->wd == fSharedWatch && event->len > 0
					&& (event->mask & IN_ISDIR) == 0)) {
				for (Directory& directory : fDirectories)
					directory.readAt = fGeneration + 1;
				fAsked = true;
				continue;
			}
			if ((event->mask & IN_ISDIR) != 0 || event->len == 0)
				continue;
			for (Directory& directory : fDirectories) {
				if (directory.watch == event->wd)
					directory.readAt = fGeneration + 1;
			}
		}
		// A read hands out every whole event that fits: with room left
		// for the largest, the queue was empty, and asking again would
		// only find that out.
		if ((size_t)length + sizeof(struct inotify_event) + NAME_MAX + 1
			<= sizeof(events))
			return;
	}
}


// Read by a host within the last changes. While none is: every size for
// the first changes (the hosts of a session that starts look then), and
// afterwards one (a host that comes asks, Asked()). Every size without
// inotify.
bool
ItemIconTheme::Wanted(const Directory& directory, bool anyWanted) const
{
	if (fReads < 0)
		return true;
	if (!anyWanted)
		return fGeneration <= kForgetAfter || directory.side == kAnchorSize;
	return directory.readAt != 0
		&& fGeneration - directory.readAt <= kForgetAfter;
}


bool
ItemIconTheme::Asked()
{
	LearnReads();
	return fAsked;
}


// Links a name's file into the directory `to` (an index of fDirectories,
// or kShared) from one that holds it, when it is not there yet.
bool
ItemIconTheme::Carry(const std::string& name, uint32_t* at, size_t to)
{
	uint32_t bit = 1u << to;
	if (name.empty() || (*at & bit) != 0 || *at == 0)
		return true;
	// The largest size it is written at: it scales down to any other most
	// cleanly.
	uint32_t sizes = *at & ((1u << kShared) - 1);
	size_t from = sizes != 0 ? (size_t)(31 - __builtin_clz(sizes)) : kShared;
	char file[kNameRoom + 8];
	snprintf(file, sizeof(file), "%s.png", name.c_str());
	if (linkat(DirectoryFd(from), file, DirectoryFd(to), file, 0) != 0)
		return false;
	*at |= bit;
	return true;
}


int
ItemIconTheme::DirectoryFd(size_t index) const
{
	return index == kShared ? fShared : fDirectories[index].fd;
}


// Points the size's directory at its own files or at the shared one. A
// host that looks the current name up there meanwhile finds it in both.
bool
ItemIconTheme::Point(Directory& directory, size_t index, bool shared)
{
	if (directory.shared == shared)
		return true;
	size_t to = shared ? kShared : index;
	if (!Carry(fName, &fNameAt, to) || !Carry(fPrevious, &fPreviousAt, to))
		return false;
	unlinkat(fTheme, directory.newLink.c_str(), 0);
	if (symlinkat(shared ? "../shared" : "files", fTheme,
			directory.newLink.c_str())
			!= 0
		|| renameat(fTheme, directory.newLink.c_str(), fTheme,
			   directory.link.c_str())
			!= 0)
		return false;
	directory.shared = shared;
	return true;
}


bool
ItemIconTheme::Write(const uint32_t* pixels, int32_t stride,
	const PixelArea& changed)
{
	if (fPath.empty())
		return false;
	LearnReads();
	fAsked = false;
	++fGeneration;
	bool anyWanted = false;
	for (const Directory& directory : fDirectories)
		anyWanted = anyWanted || Wanted(directory, true);
	// Names are made in room kept for them: a write allocates nothing.
	char digits[24];
	auto made = std::to_chars(digits, digits + sizeof(digits), fGeneration);
	fNext.assign(fPrefix);
	fNext.append(digits, made.ptr);
	char file[kNameRoom + 8];
	snprintf(file, sizeof(file), "%s.png", fNext.c_str());
	char recycled[kNameRoom + 8];
	snprintf(recycled, sizeof(recycled), "%s.png", fPrevious.c_str());
	// The files first, then the link to one of them for the sizes not
	// written, then each size pointed where its files are: a name is
	// whole at every size before a host hears of it.
	bool whole = true;
	fNextAt = 0;
	for (size_t i = 0; i < fDirectories.size(); i++) {
		Directory& directory = fDirectories[i];
		directory.stale.Include(changed);
		if (!Wanted(directory, anyWanted))
			continue;
		directory.pixmap.Convert(pixels, stride, directory.stale);
		directory.stale = PixelArea();
		whole = whole && WriteIcon(directory, i, file, recycled);
		fNextAt |= 1u << i;
	}
	bool anyShared = false;
	for (size_t i = 0; whole && i < fDirectories.size(); i++) {
		bool shared = (fNextAt & (1u << i)) == 0;
		if (shared && !anyShared) {
			anyShared = true;
			whole = Carry(fNext, &fNextAt, kShared);
		}
		whole = whole && Point(fDirectories[i], i, shared);
	}
	if (!whole) {
		RemoveIcons(fNext, fNextAt);
		RemoveIcons(fName, fNameAt);
		RemoveIcons(fPrevious, fPreviousAt);
		for (IconFile Directory::*each :
			{ &Directory::next, &Directory::name, &Directory::previous })
			CloseFiles(each);
		fName.clear();
		fPrevious.clear();
		fNameAt = fPreviousAt = 0;
		return false;
	}
	RemoveIcons(fPrevious, fPreviousAt);
	CloseFiles(&Directory::previous);
	for (Directory& directory : fDirectories) {
		directory.previous = directory.name;
		directory.name = directory.next;
		directory.next = IconFile();
	}
	fPrevious.swap(fName);
	fPreviousAt = fNameAt;
	fName.swap(fNext);
	fNameAt = fNextAt;
	// A host that keeps its theme loaded looks again only when the
	// theme's directory has another time than it had, in whole seconds:
	// changes come faster than that, so the time is the generation's.
	struct timespec times[2] = { { 0, UTIME_OMIT },
		{ (time_t)fGeneration, 0 } };
	futimens(fTheme, times);
	return true;
}


// A name is new when it is written and hosts hear of it only once all
// its files are whole, so a file is written in place. Its room is the
// size's file of the name two changes back (recycled), which goes now
// rather than after the write: renamed and written over, it costs a
// fraction of a file made and one removed.
bool
ItemIconTheme::WriteIcon(Directory& directory, size_t index, const char* file,
	const char* recycled)
{
	EncodePng(directory.pixmap, fFile);
	IconFile& next = directory.next;
	// A size has a file of the previous name only while there is one.
	if (directory.previous.fd >= 0
		&& renameat(directory.fd, recycled, directory.fd, file) == 0) {
		next = directory.previous;
		directory.previous = IconFile();
		fPreviousAt &= ~(1u << index);
	} else {
		next.fd = openat(directory.fd, file,
			O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
		next.bytes = 0;
		if (next.fd < 0)
			return false;
	}
	if (!WriteAt(next.fd, fFile.data(), fFile.size()))
		return false;
	if (next.bytes > fFile.size()
		&& ftruncate(next.fd, (off_t)fFile.size()) != 0)
		return false;
	next.bytes = fFile.size();
	return true;
}


void
ItemIconTheme::RemoveIcons(const std::string& name, uint32_t at)
{
	if (name.empty())
		return;
	char file[kNameRoom + 8];
	snprintf(file, sizeof(file), "%s.png", name.c_str());
	for (size_t i = 0; i <= kShared; i++) {
		if ((at & (1u << i)) != 0)
			unlinkat(DirectoryFd(i), file, 0);
	}
}

} // namespace BPrivate
