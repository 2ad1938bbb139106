// The font file registry: scanning font directories, reading the names of
// faces, and finding (and extracting) the file of a face.
#include "text/fonts/font_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os_file.h"
#include "platform/os/os_system.h"
#include "quorvanta/error_codes.h"
#include "runtime/commands.h"
#include "runtime/text/charset.h"
#include "runtime/vfs/vfs_file.h"
#include "runtime/vfs/vfs_lock.h"
#include "text/fonts/font_find.h"

namespace {

// Builds a linked list of font faces from font directories and answers searches over it. A
// directory scan sorts the names it finds, picks a reader by file extension, and the reader passes
// the family and style it found to font_tt_register, which composes the full name, drops
// duplicates and appends a node. font_find_file scans first when the list is empty, then walks it
// from the head, so among several matches the one registered earlier is tried first. The list and
// the answer buffer are shared by all calls: a new answer overwrites the last one, and freeing the
// list ends the life of its nodes.
enum StyleKind { WEIGHT, SLANT };

struct StyleWord {
  const char *word;
  StyleKind kind;
  int32_t value;
};

// The words of style names that set a face's weight or slant.
const StyleWord kStyleWords[] = {
    {"Thin", WEIGHT, 0},          {"Extralight", WEIGHT, 40},  {"Extra-light", WEIGHT, 40},
    {"Ultralight", WEIGHT, 40},   {"Ultra-light", WEIGHT, 40}, {"Light", WEIGHT, 50},
    {"Book", WEIGHT, 75},         {"Normal", WEIGHT, 80},      {"Regular", WEIGHT, 80},
    {"Medium", WEIGHT, 100},      {"Semibold", WEIGHT, 180},   {"Semi-bold", WEIGHT, 180},
    {"Semi", WEIGHT, 180},        {"Demibold", WEIGHT, 180},   {"Demi-bold", WEIGHT, 180},
    {"Demi", WEIGHT, 180},        {"Bold", WEIGHT, 200},       {"Extrabold", WEIGHT, 205},
    {"Extra-bold", WEIGHT, 205},  {"Ultrabold", WEIGHT, 205},  {"Ultra-bold", WEIGHT, 205},
    {"Heavy", WEIGHT, 210},       {"Black", WEIGHT, 210},      {"Extrablack", WEIGHT, 215},
    {"Extra-black", WEIGHT, 215}, {"Ultrablack", WEIGHT, 215}, {"Ultra-black", WEIGHT, 215},
    {"Roman", SLANT, 0},          {"Italic", SLANT, 100},      {"Oblique", SLANT, 110},
};

constexpr size_t kNameMax = 512;  // a name string of 512 bytes or more ends the file

struct Registry {
  qvFontFileEntry *head = nullptr;
  // Address of the pointer that receives the next node: head while the list is empty, then the
  // last node's next. Appending needs no walk, but copying this struct would leave tail pointing
  // into the source object.
  qvFontFileEntry **tail = &head;
  char found[1024] = {};  // the last answer of font_find_file
};
Registry registry;

uint32_t be16(const uint8_t *p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
// The high half comes first, so the bytes 00 01 00 2C read as 0x0001002C. Working on uint32_t
// keeps the shift by 16 free of signed overflow.
uint32_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }
void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Reads exactly `count` bytes at `offset` when they lie inside the file.
bool read_exact(qvVfsFile *file, int64_t size, int64_t offset, void *buffer, size_t count) {
  // The order matters: once offset is known to lie in 0..size, size - offset cannot be negative
  // and the unsigned cast is exact. An offset equal to size passes only for a count of 0.
  if (offset < 0 || offset > size || static_cast<uint64_t>(size - offset) < count) return false;
  return vfs_read_at(file, offset, buffer, count) == count;
}

bool ends_with(const std::string &name, const char *suffix) {
  const size_t n = std::strlen(suffix);
  // Compared without case, and only after the length test, since the pointer would otherwise start
  // before the string.
  return name.size() >= n && strncasecmp(name.c_str() + name.size() - n, suffix, n) == 0;
}

// The ids accepted share the low byte 0x09, but an id with that low byte and a high byte not
// listed is refused. read_names_at asks this for platform 3 records only.
bool english(uint32_t language) {
  switch (language) {
    case 0x0409:
    case 0x0C09:
    case 0x0809:
    case 0x1809:
    case 0x1009:
    case 0x1409:
    case 0x1C09:
    case 0x4009:
      return true;
    default:
      return false;
  }
}

// Dropping the zero bytes turns two-byte text into plain characters when the high bytes are 0: 00
// 41 00 72 becomes "Ar". A character with a non-zero high byte leaves both of its bytes in the
// result.
void copy_name(char *out, size_t size, const uint8_t *bytes, size_t count) {
  size_t n = 0;
  // n + 1 < size keeps one place for the terminator, so a longer name is cut. With size 0 nothing
  // is written at all.
  for (size_t i = 0; i < count && n + 1 < size; i++)
    if (bytes[i] != 0) out[n++] = static_cast<char>(bytes[i]);
  if (size > 0) out[n] = '\0';
}

// The names of the face whose table directory is at `header`; the offsets
// inside it count from `base` (0 for collection members).
int32_t read_names_at(qvVfsFile *file, int64_t size, int64_t header, int64_t base, char *family, size_t family_size,
                      char *style, size_t style_size) {
  // Both names start empty so that the test at the end of the record loop can tell which have been
  // found. A return of 0 can still leave one of them filled, when a later record fails.
  if (family_size > 0) family[0] = '\0';
  if (style_size > 0) style[0] = '\0';
  uint8_t head[12];
  if (!read_exact(file, size, header, head, sizeof head)) return 0;
  const uint32_t version = be32(head);
  // A "ttcf" header is not among the accepted versions, so a collection has to be entered through
  // its member offsets, as scan_collection does.
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return 0;
  const uint32_t tables = be16(head + 4);
  int64_t name_table = -1;
  for (uint32_t i = 0; i < tables; i++) {
    uint8_t record[16];
    // Records of 16 bytes follow the 12-byte header: the third starts at header + 12 + 32. The
    // 64-bit index keeps the sum from overflowing before read_exact checks it.
    if (!read_exact(file, size, header + 12 + 16 * int64_t{i}, record, sizeof record)) return 0;
    if (strncasecmp(reinterpret_cast<const char *>(record), "name", 4) == 0) {
      // The record's offset counts from base and not from header. For a collection member the two
      // differ, while for a resource-fork face both are the start of the face.
      name_table = base + be32(record + 8);
      break;
    }
  }
  if (name_table < 0) return 0;
  uint8_t table_head[6];
  if (!read_exact(file, size, name_table, table_head, sizeof table_head)) return 0;
  const uint32_t records = be16(table_head + 2);
  // Text offsets in the records count from this point, not from the start of the table.
  const int64_t storage = name_table + be16(table_head + 4);
  for (uint32_t i = 0; i < records; i++) {
    uint8_t r[12];
    if (!read_exact(file, size, name_table + 6 + 12 * int64_t{i}, r, sizeof r)) return 0;
    const uint32_t platform = be16(r), language = be16(r + 4), id = be16(r + 6), length = be16(r + 8);
    if (id != 1 && id != 2) continue;
    // The language filters apply to platforms 1 and 3; a record of another platform is taken
    // whatever its language.
    if (platform == 1 && language != 0) continue;
    if (platform == 3 && !english(language)) continue;
    uint8_t text[kNameMax];
    // An overlong or unreachable string gives up the whole face instead of skipping the record.
    // Together with the length limit this keeps the read inside text.
    if (length >= kNameMax || !read_exact(file, size, storage + be16(r + 10), text, length)) return 0;
    if (id == 1)
      copy_name(family, family_size, text, length);
    else
      copy_name(style, style_size, text, length);
    // Until both names are non-empty, a later accepted record overwrites an earlier one with the
    // same id. A face with no style record therefore runs through all records and still returns 1,
    // with an empty style.
    if (family_size > 0 && style_size > 0 && family[0] != '\0' && style[0] != '\0') break;
  }
  return 1;
}

// Registers a face, and with `listing` 0 a regular one once more under
// its family alone.
void register_face(const std::string &path, const char *family, const char *style, int32_t listing,
                   int32_t member_offset, int32_t member_length, int32_t collection_offset) {
  font_tt_register(path.c_str(), family, style, 0, member_offset, member_length, collection_offset, nullptr, 0);
  // For "Sample" with style "Regular" this gives two nodes, "Sample Regular" and "Sample"; with
  // style "Bold" only the first call is made. An empty style needs no second call, because its
  // full name is already the bare family.
  if (listing == 0 && style[0] != '\0' && font_is_regular_style(style))
    font_tt_register(path.c_str(), family, "", 0, member_offset, member_length, collection_offset, nullptr, 0);
}

void scan_collection(qvVfsFile *file, int64_t size, const std::string &path, int32_t listing) {
  uint8_t head[12];
  if (!read_exact(file, size, 0, head, sizeof head) || std::memcmp(head, "ttcf", 4) != 0) return;
  // No more members than the file has room for offsets.
  const int64_t count = std::min<int64_t>(be32(head + 8), (size - 12) / 4);
  for (int64_t i = 0; i < count; i++) {
    uint8_t word[4];
    if (!read_exact(file, size, 12 + 4 * i, word, sizeof word)) return;
    const uint32_t offset = be32(word);
    // The node stores the offset as int32_t, so a larger one cannot be kept. One bad offset skips
    // that member only, and the rest are still read.
    if (offset >= size || offset > INT32_MAX) continue;
    char family[kNameMax], style[kNameMax];
    // Base 0, because the table offsets of a collection member count from the start of the whole
    // file.
    if (read_names_at(file, size, offset, 0, family, sizeof family, style, sizeof style))
      register_face(path, family, style, listing, 0, 0, static_cast<int32_t>(offset));
  }
}

void scan_resource_fork(qvVfsFile *file, int64_t size, const std::string &path, int32_t listing) {
  // Walks blocks of a 4-byte length followed by data, beginning at byte 256. With length 1000
  // there, the data starts at 260 and the next block at 1260.
  for (int64_t pos = 256; pos + 4 <= size;) {
    uint8_t word[4];
    if (!read_exact(file, size, pos, word, sizeof word)) return;
    // Unsigned, and it must fit in what is left: a length that does not
    // ends the walk (the resource map lies after the faces).
    const uint32_t length = be32(word);
    if (length > size - pos - 4 || pos + 4 > INT32_MAX || length > INT32_MAX) return;
    char family[kNameMax], style[kNameMax];
    // The size passed is the end of this block, so offsets in a damaged face cannot reach into the
    // next one. A block that is no font makes this return 0 and is stepped over.
    if (read_names_at(file, pos + 4 + length, pos + 4, pos + 4, family, sizeof family, style, sizeof style))
      register_face(path, family, style, listing, static_cast<int32_t>(pos + 4), static_cast<int32_t>(length), 0);
    // Moves on by at least 4 even for a length of 0, so the walk ends.
    pos += 4 + int64_t{length};
  }
}

void scan_contents_file(qvVfsFile *file, int64_t size, const std::string &path, const std::string &file_name) {
  uint8_t head[4];
  if (!read_exact(file, size, 0, head, sizeof head)) return;
  const uint32_t id = be16(head);
  if (id != 0x0F00 && id != 0x0F02 && id != 0x0F03) return;
  std::vector<uint8_t> heights;
  if (id != 0x0F03) {
    // The count in the header is capped by the whole 260-byte entries the file can hold: a file of
    // 1000 bytes gives at most 996 / 260 = 3.
    const int64_t entries = std::min<int64_t>(be16(head + 2), (size - 4) / 260);
    for (int64_t i = 0; i < entries; i++) {
      uint8_t height[2];
      if (!read_exact(file, size, 4 + 260 * i + 256, height, sizeof height)) break;
      // The node's data holds one byte per height, so the low byte of the pair is what is compared
      // and stored. Heights already seen are skipped, which keeps the file's order.
      if (std::find(heights.begin(), heights.end(), height[1]) == heights.end()) heights.push_back(height[1]);
    }
  }
  // Takes ".font" off the end. scan_file comes here only for names with that ending, so the length
  // cannot go below 0.
  const std::string family = file_name.substr(0, file_name.size() - 5);
  // An id of 0x0F03 is registered as a non-bitmap face without heights, so font_find_file can
  // return its path; the other two ids are passed over there.
  font_tt_register(path.c_str(), family.c_str(), "", id != 0x0F03 ? 1 : 0, 0, 0, 0, heights.data(),
                   static_cast<int32_t>(heights.size()));
}

std::string join(const std::string &dir, const char *name) {
  // No slash is added after a trailing slash or colon: "Work:" gives "Work:a.ttf", where "Fonts"
  // gives "Fonts/a.ttf". An empty directory leaves the name relative.
  if (dir.empty() || dir.back() == '/' || dir.back() == ':') return dir + name;
  return dir + "/" + name;
}

void scan_file(const std::string &path, const std::string &name, int32_t listing) {
  const bool ttc = ends_with(name, ".ttc"), dfont = ends_with(name, ".dfont"), contents = ends_with(name, ".font");
  // Tested before opening, so that files of other kinds in the directory cost no open.
  if (!ttc && !dfont && !contents && !ends_with(name, ".ttf") && !ends_with(name, ".otf")) return;
  qvVfsFile *file = vfs_open(path.c_str(), VFS_OPEN_READ, nullptr);
  if (file == nullptr) return;
  const int64_t size = vfs_size(file);
  if (size > 0) {
    if (ttc) {
      scan_collection(file, size, path, listing);
    } else if (dfont) {
      scan_resource_fork(file, size, path, listing);
    } else if (contents) {
      scan_contents_file(file, size, path, name);
    } else {
      char family[kNameMax], style[kNameMax];
      if (read_names_at(file, size, 0, 0, family, sizeof family, style, sizeof style))
        register_face(path, family, style, listing, 0, 0, 0);
    }
  }
  vfs_close(file);
}

// Scans a directory; with `subdirectories` also the directories one level
// below it (after the directory itself).
int32_t scan_dir(const char *directory, int32_t listing, bool subdirectories) {
  qvFileLock *lock = vfs_lock(directory, VFS_LOCK_SHARED, nullptr);
  if (lock == nullptr || vfs_start_dir_scan(lock, nullptr) != 0) {
    vfs_unlock(lock);
    rt_set_error_name(directory);
    return ERR_LOCK2;
  }
  // The names are collected first and the lock given back before any file is opened, so the
  // directory is not held during the slow part.
  std::vector<std::string> files, folders;
  const char *name;
  int is_directory = 0;
  while (vfs_next_dir_entry(lock, nullptr, &name, &is_directory, nullptr) != nullptr) {
    if (is_directory)
      folders.emplace_back(name);
    else if (std::strlen(name) >= 6)
      files.emplace_back(name);
  }
  vfs_unlock(lock);
  // Sorted, so that which of two equal faces in one directory is
  // registered does not depend on the file system's order.
  std::sort(files.begin(), files.end());
  for (const std::string &file : files) scan_file(join(directory, file.c_str()), file, listing);
  if (subdirectories) {
    std::sort(folders.begin(), folders.end());
    // Passing false stops the descent after one level. The result is dropped: a folder that cannot
    // be scanned does not fail its parent, though its name is still recorded as the error name.
    for (const std::string &folder : folders) scan_dir(join(directory, folder.c_str()).c_str(), listing, false);
  }
  return 0;
}

bool contains_word(const char *family, const char *word, size_t length) {
  // The leading space means the family's first word never counts, and the end of the word is not
  // checked, so "Semi" is found in "Sample Semibold". The comparison is case-sensitive, unlike the
  // duplicate test in font_tt_register.
  const std::string needle = " " + std::string(word, length);
  return std::strstr(family, needle.c_str()) != nullptr;
}

// Copies the member's tables into a plain font file; true with its name in
// `out`. A failure leaves no file behind.
bool extract_member(const char *path, int64_t offset, char *out, size_t out_size) {
  qvVfsFile *in = vfs_open(path, VFS_OPEN_READ, nullptr);
  if (in == nullptr) return false;
  const int64_t size = vfs_size(in);
  bool ok = false;
  qvVfsFile *file = nullptr;
  std::vector<uint8_t> directory(12);
  if (read_exact(in, size, offset, directory.data(), 12)) {
    const int64_t tables = be16(directory.data() + 4);
    // The table count is 16 bits wide, so the directory grows to at most 12 + 16 * 65535 = 1048572
    // bytes even for a damaged header.
    directory.resize(static_cast<size_t>(12 + 16 * tables));
    ok = read_exact(in, size, offset + 12, directory.data() + 12, directory.size() - 12);
  }
  if (ok) ok = os_make_temp_name(out, out_size) == 0;
  if (ok) {
    file = vfs_open(out, VFS_OPEN_WRITE, nullptr);
    // This first write reserves the room with the old offsets still in place; the directory is
    // written again once the new ones are known.
    ok = file != nullptr && vfs_write(file, directory.data(), directory.size()) == directory.size();
    int64_t position = static_cast<int64_t>(directory.size());
    std::vector<uint8_t> buffer(65536);
    for (size_t t = 12; ok && t < directory.size(); t += 16) {
      const int64_t from = be32(&directory[t + 8]), length = be32(&directory[t + 12]);
      // from is tested first so that size - from cannot be negative. position must fit the 32-bit
      // offset field it is about to be stored in.
      if (from > size || length > size - from || position > UINT32_MAX) {
        ok = false;
        break;
      }
      // Tables follow each other right after the directory. With two tables the directory takes 44
      // bytes, so a first table of 100 bytes goes to 44 and the second to 144.
      put_be32(&directory[t + 8], static_cast<uint32_t>(position));
      for (int64_t done = 0; ok && done < length;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(length - done, int64_t(buffer.size())));
        ok = vfs_read_at(in, from + done, buffer.data(), n) == n && vfs_write(file, buffer.data(), n) == n;
        done += static_cast<int64_t>(n);
      }
      position += length;
    }
    // Back to the start, so that the corrected directory replaces the reserved one instead of
    // being appended.
    if (ok) ok = vfs_seek(file, 0, VFS_SEEK_BEGIN) >= 0;
    if (ok) ok = vfs_write(file, directory.data(), directory.size()) == directory.size();
    // A close that reports failure fails the whole extraction. It comes before the deletion, so
    // the file is no longer open when it is removed.
    if (file != nullptr && vfs_close(file) == 0) ok = false;
    if (!ok) os_delete_file(out);
  }
  vfs_close(in);
  return ok;
}

}  // namespace

bool font_is_regular_style(const char *style) {
  if (style == nullptr || style[0] == '\0') return true;
  // The whole style must equal one of these words: "Book" is regular, "Book Italic" is not.
  for (const char *word : {"regular", "plain", "normal", "book", "roman"})
    if (rt_stricmp(style, word) == 0) return true;
  return false;
}

void font_tt_register(const char *path, const char *family, const char *style, int32_t bitmap, int32_t member_offset,
                      int32_t member_length, int32_t collection_offset, const uint8_t *data, int32_t data_length) {
  std::string fullname = family;
  int32_t weight = 80, slant = 0;
  for (const char *p = style; *p != '\0';) {
    while (*p == ' ') p++;
    const char *end = p;
    while (*end != '\0' && *end != ' ') end++;
    const size_t length = static_cast<size_t>(end - p);
    if (length > 0) {
      // With family "Sample Bold" and style "Bold Italic" the full name becomes "Sample Bold
      // Italic", not "Sample Bold Bold Italic".
      if (!contains_word(family, p, length)) fullname += " " + std::string(p, length);
      const std::string word(p, length);
      // Words the family already contains are looked up too, and a later match replaces an earlier
      // one. "Bold Italic" gives weight 200 and slant 100; "Extra Bold" as two words gives 200,
      // because "Extra" alone is not in the table.
      for (const StyleWord &w : kStyleWords)
        if (rt_stricmp(word.c_str(), w.word) == 0) (w.kind == WEIGHT ? weight : slant) = w.value;
    }
    p = end;
  }
  // The first face with a name stays and later ones are dropped, which is why the order of the
  // scans decides which file is used.
  for (const qvFontFileEntry *e = registry.head; e != nullptr; e = e->next)
    if (rt_stricmp(e->fullname, fullname.c_str()) == 0) return;
  const size_t family_length = std::strlen(family) + 1, path_length = std::strlen(path) + 1;
  const size_t bytes = sizeof(qvFontFileEntry) + fullname.size() + 1 + family_length + path_length +
                       static_cast<size_t>(std::max(data_length, 0));
  // The strings and data follow the node in the same block, so a single free releases everything.
  // When memory runs out the face is left out without an error.
  auto *node = static_cast<qvFontFileEntry *>(std::calloc(1, bytes));
  if (node == nullptr) return;
  char *text = reinterpret_cast<char *>(node + 1);
  node->fullname = text;
  std::memcpy(text, fullname.c_str(), fullname.size() + 1);
  node->family = text += fullname.size() + 1;
  std::memcpy(text, family, family_length);
  node->path = text += family_length;
  std::memcpy(text, path, path_length);
  // Points just past the path even when there is no data, so datalength, not a null test, tells
  // whether there are heights.
  node->data = reinterpret_cast<uint8_t *>(text + path_length);
  if (data_length > 0) std::memcpy(node->data, data, static_cast<size_t>(data_length));
  node->datalength = std::max(data_length, 0);
  node->weight = weight;
  node->slant = slant;
  node->member_offset = member_offset;
  node->member_length = member_length;
  node->collection_offset = collection_offset;
  node->bitmap = bitmap;
  *registry.tail = node;
  registry.tail = &node->next;
}

int32_t font_tt_read_names(qvVfsFile *file, char *family, size_t family_size, char *style, size_t style_size,
                           int64_t base) {
  // base serves as both the directory's position and the origin of its table offsets, as in a
  // resource-fork face; scan_collection passes the two separately.
  return read_names_at(file, vfs_size(file), base, base, family, family_size, style, style_size);
}

int32_t font_tt_scan_dir(const char *directory, int32_t listing) { return scan_dir(directory, listing, false); }

void font_tt_scan_all(int32_t listing) {
  // User paths go first so that their faces win over system faces of the same full name. Results
  // are ignored throughout, since a directory may well be missing.
  for (size_t i = 0; i < font_path_count(); i++) scan_dir(font_path(i), listing, false);
  // Debian keeps each package's fonts in a folder of its own below these.
  for (const char *dir : {"/usr/share/fonts/truetype", "/usr/local/share/fonts/truetype", "/usr/share/X11/fonts/TTF"})
    scan_dir(dir, listing, true);
  if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    scan_dir(join(home, ".fonts/truetype").c_str(), listing, false);
  // Where file names ignore case these are one directory, and the repeats are dropped by the
  // duplicate test in font_tt_register.
  for (const char *dir : {"Fonts", "FONTS", "fonts"}) scan_dir(dir, listing, false);
}

void font_tt_ensure_scanned(int32_t listing) {
  // Emptiness is the only sign that no scan has run. Faces registered by an earlier scan of a
  // single directory prevent the full one, and a scan that found nothing is repeated on the next
  // call.
  if (registry.head == nullptr) font_tt_scan_all(listing);
}

const char *font_find_file(const char *name, int32_t weight, int32_t slant, int32_t noextract, intptr_t *member_offset,
                           intptr_t *member_length, intptr_t *temporary) {
  *member_offset = *member_length = *temporary = 0;
  font_tt_ensure_scanned(0);
  for (const qvFontFileEntry *e = registry.head; e != nullptr; e = e->next) {
    if (e->bitmap != 0) continue;
    // With weight -1 the slant is ignored. Otherwise both must be equal exactly, with no nearest
    // match: "Sample", 200, 100 finds a bold italic face but not a plain bold one.
    const bool match = weight == -1 ? rt_stricmp(e->fullname, name) == 0
                                    : rt_stricmp(e->family, name) == 0 && e->weight == weight && e->slant == slant;
    if (!match) continue;
    if (noextract != 0) {
      // Resource-fork faces start at 260 or later, so a non-zero member_offset marks them.
      if (e->collection_offset != 0 || e->member_offset != 0) continue;
    } else if (e->collection_offset != 0) {
      // A failed extraction ends the search, and later matches are not tried. On success the
      // offset and length stay 0, since the temporary file holds just this face.
      if (!extract_member(e->path, e->collection_offset, registry.found, sizeof registry.found)) return nullptr;
      *temporary = 1;
      return registry.found;
    }
    // A path that does not fit with its terminator is passed over, never cut, and the search goes
    // on.
    if (std::strlen(e->path) >= sizeof registry.found) continue;
    std::memcpy(registry.found, e->path, std::strlen(e->path) + 1);
    *member_offset = e->member_offset;
    *member_length = e->member_length;
    return registry.found;
  }
  return nullptr;
}

void font_tt_free_registry(void) {
  while (registry.head != nullptr) {
    qvFontFileEntry *e = registry.head;
    registry.head = e->next;
    std::free(e);
  }
  // Without this reset tail would point into a freed node, and the next registration would write
  // there.
  registry.tail = &registry.head;
}

const qvFontFileEntry *font_tt_registry(void) { return registry.head; }
