/* What the player starts: checks that this system has what the game's files need from it (the
 * symbol versions of glibc, libstdc++ and the other system libraries, listed by the export in
 * system-needs.txt) and then runs arbora-main. When something is too old it says so on standard
 * error and in a window, with whatever this desktop has, and ends with exit 1: started from a
 * menu, the loader's own words would reach nobody.
 *
 * It is C and binds only symbol versions that glibc 2.2.5 already had (see the .symver lines),
 * so that it starts on systems far older than the ones the game runs on. */
#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "player_message.h"

#if defined(__x86_64__)
/* glibc 2.34 moved these into libc under new versions; the old ones still exist there, and in
 * libdl.so.2 on older systems. */
__asm__(".symver dlopen,dlopen@GLIBC_2.2.5");
__asm__(".symver dlsym,dlsym@GLIBC_2.2.5");
__asm__(".symver dlerror,dlerror@GLIBC_2.2.5");
__asm__(".symver dlinfo,dlinfo@GLIBC_2.3.3");
__asm__(".symver old_libc_start_main,__libc_start_main@GLIBC_2.2.5");

/* The C start files call __libc_start_main@GLIBC_2.34; the link wraps that call to the old
 * version, which behaves the same for a program without constructors. */
int old_libc_start_main(int (*main_function)(int, char**, char**), int argc, char** argv,
                        void (*init)(void), void (*fini)(void), void (*rtld_fini)(void),
                        void* stack_end);
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap gives the call.
int __wrap___libc_start_main(int (*main_function)(int, char**, char**), int argc, char** argv,
                             void (*init)(void), void (*fini)(void), void (*rtld_fini)(void),
                             void* stack_end) {
  return old_libc_start_main(main_function, argc, argv, init, fini, rtld_fini, stack_end);
}
#endif

enum { kTextSize = 8192 };

struct Text {
  char bytes[kTextSize];
  size_t length;
};

static void Append(struct Text* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int added =
      vsnprintf(text->bytes + text->length, sizeof text->bytes - text->length, format, args);
  va_end(args);
  if (added > 0) {
    text->length += (size_t)added;
    if (text->length >= sizeof text->bytes) text->length = sizeof text->bytes - 1;
  }
}

/* The whole file, NUL-terminated, or NULL. */
static char* ReadFile(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  const off_t end = lseek(fd, 0, SEEK_END);
  char* bytes = end >= 0 ? malloc((size_t)end + 1) : NULL;
  size_t got = 0;
  if (bytes != NULL) {
    while (got < (size_t)end) {
      const ssize_t n = pread(fd, bytes + got, (size_t)end - got, (off_t)got);
      if (n <= 0) break;
      got += (size_t)n;
    }
    bytes[got] = '\0';
  }
  close(fd);
  if (bytes != NULL && got != (size_t)end) {
    free(bytes);
    return NULL;
  }
  if (size != NULL) *size = got;
  return bytes;
}

/* The version names a shared library file defines, each followed by a NUL, the list ended by an
 * empty name; NULL when the file has none or cannot be read. */
static char* DefinedVersions(const char* path) {
  size_t size = 0;
  char* file = ReadFile(path, &size);
  if (file == NULL) return NULL;
  char* names = NULL;
  const ElfW(Ehdr)* header = (const ElfW(Ehdr)*)file;
  if (size < sizeof *header || memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_shoff == 0 ||
      header->e_shoff + (size_t)header->e_shnum * sizeof(ElfW(Shdr)) > size) {
    free(file);
    return NULL;
  }
  const ElfW(Shdr)* sections = (const ElfW(Shdr)*)(file + header->e_shoff);
  for (size_t i = 0; i < header->e_shnum && names == NULL; ++i) {
    if (sections[i].sh_type != SHT_GNU_verdef || sections[i].sh_link >= header->e_shnum) continue;
    const ElfW(Shdr)* strings = &sections[sections[i].sh_link];
    if (sections[i].sh_offset + sections[i].sh_size > size ||
        strings->sh_offset + strings->sh_size > size) {
      break;
    }
    names = calloc(strings->sh_size + 2, 1);
    if (names == NULL) break;
    size_t used = 0;
    size_t at = sections[i].sh_offset;
    for (;;) {
      if (at + sizeof(ElfW(Verdef)) > size) break;
      const ElfW(Verdef)* definition = (const ElfW(Verdef)*)(file + at);
      const size_t aux = at + definition->vd_aux;
      if (aux + sizeof(ElfW(Verdaux)) <= size) {
        const ElfW(Verdaux)* name = (const ElfW(Verdaux)*)(file + aux);
        if (name->vda_name < strings->sh_size) {
          const char* text = file + strings->sh_offset + name->vda_name;
          const size_t length = strnlen(text, strings->sh_size - name->vda_name);
          if (used + length + 2 <= strings->sh_size + 2) {
            memcpy(names + used, text, length);
            used += length + 1;
          }
        }
      }
      if (definition->vd_next == 0) break;
      at += definition->vd_next;
    }
  }
  free(file);
  return names;
}

static int HasName(const char* names, const char* wanted) {
  for (const char* name = names; *name != '\0'; name += strlen(name) + 1) {
    if (strcmp(name, wanted) == 0) return 1;
  }
  return 0;
}

/* "GLIBCXX_3.4.30" -> 30 for the given prefix ("GLIBCXX_3.4."), else -1. */
static int Minor(const char* name, const char* prefix) {
  const size_t length = strlen(prefix);
  if (strncmp(name, prefix, length) != 0) return -1;
  char* end = NULL;
  const long value = strtol(name + length, &end, 10);
  return (end != name + length && *end == '\0') ? (int)value : -1;
}

/* "GLIBC_2.35" as major * 1000 + minor; -1 when the name is not glibc's. */
static int GlibcVersion(const char* name) {
  if (strncmp(name, "GLIBC_", 6) != 0) return -1;
  int major = 0;
  int minor = 0;
  if (sscanf(name + 6, "%d.%d", &major, &minor) != 2) return -1;
  return major * 1000 + minor;
}

/* The GCC release whose libstdc++ first defines GLIBCXX_3.4.<minor>. */
static const char* GccOf(int minor) {
  static const char* const kReleases[] = {"10", "11", "12", "13", "13.2", "14", "15"};
  const int first = 28;
  if (minor < first || minor >= first + (int)(sizeof kReleases / sizeof kReleases[0])) return NULL;
  return kReleases[minor - first];
}

struct Check {
  struct Text details; /* a line for each problem */
  struct Text title;   /* the other libraries too old, in a few words */
  struct Text missing; /* the libraries arbora cannot start without that are not here */
  int glibcNeeded;     /* the highest GLIBC_ version listed, as GlibcVersion gives it */
  int glibcMissing;
  int cxxNeeded; /* the highest GLIBCXX_3.4.<n> listed */
  int cxxHere;   /* the highest this system's libstdc++ defines */
  int cxxMissing;
};

static void AddTitle(struct Check* check, const char* format, const char* value) {
  if (check->title.length > 0) Append(&check->title, ", ");
  Append(&check->title, format, value);
}

/* One line of system-needs.txt: "[!]soname VERSION...", "!" when arbora cannot start without
 * the library. glibc's and libstdc++'s versions are gathered for one sentence each. */
static void CheckLibrary(char* line, struct Check* check) {
  const int required = line[0] == '!';
  char* rest = NULL;
  const char* soname = strtok_r(line + required, " \t", &rest);
  if (soname == NULL) return;
  void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (handle == NULL) {
    if (required) {
      const char* why = dlerror();
      Append(&check->details, "%s.\n", why ? why : soname);
      Append(&check->missing, "%s%s", check->missing.length > 0 ? ", " : "", soname);
    }
    return;
  }
  struct link_map* map = NULL;
  char* names = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != NULL && map->l_name != NULL) {
    names = DefinedVersions(map->l_name);
  }
  if (names == NULL) return;
  const int isLibstdcxx = strcmp(soname, "libstdc++.so.6") == 0;
  if (isLibstdcxx) {
    for (const char* name = names; *name != '\0'; name += strlen(name) + 1) {
      if (Minor(name, "GLIBCXX_3.4.") > check->cxxHere)
        check->cxxHere = Minor(name, "GLIBCXX_3.4.");
    }
  }
  for (const char* version = strtok_r(NULL, " \t", &rest); version != NULL;
       version = strtok_r(NULL, " \t", &rest)) {
    const int missing = !HasName(names, version);
    const int glibc = GlibcVersion(version);
    if (glibc >= 0) {
      if (glibc > check->glibcNeeded) check->glibcNeeded = glibc;
      check->glibcMissing |= missing;
    } else if (isLibstdcxx) {
      if (Minor(version, "GLIBCXX_3.4.") > check->cxxNeeded) {
        check->cxxNeeded = Minor(version, "GLIBCXX_3.4.");
      }
      check->cxxMissing |= missing;
    } else if (missing) {
      Append(&check->details, "%s here lacks %s.\n", soname, version);
      AddTitle(check, "%s", soname);
    }
  }
  free(names);
}

/* glibc's and libstdc++'s sentences, first. */
static void AddRuntimeLines(struct Check* check, struct Text* text) {
  if (check->glibcMissing) {
    Append(text, "glibc here is %s; the game needs glibc %d.%d or newer.\n", gnu_get_libc_version(),
           check->glibcNeeded / 1000, check->glibcNeeded % 1000);
  }
  if (check->cxxMissing) {
    Append(text, "The C++ run-time libstdc++ here goes up to GLIBCXX_3.4.%d; the game needs ",
           check->cxxHere);
    const char* gcc = GccOf(check->cxxNeeded);
    if (gcc != NULL) {
      Append(text, "GLIBCXX_3.4.%d (the libstdc++ of GCC %s) or newer.\n", check->cxxNeeded, gcc);
    } else {
      Append(text, "GLIBCXX_3.4.%d or newer.\n", check->cxxNeeded);
    }
  }
}

typedef int (*GtkInitCheck)(int*, char***);
typedef void* (*GtkMessageDialogNew)(void*, int, int, int, const char*, ...);
typedef void (*GtkWindowSetTitle)(void*, const char*);
typedef int (*GtkDialogRun)(void*);
typedef void (*GtkWidgetDestroy)(void*);

/* dlsym's object pointer as the function pointer at `function` (ISO C has no cast between them). */
static int Bind(void* library, const char* name, void* function) {
  void* symbol = dlsym(library, name);
  memcpy(function, &symbol, sizeof symbol);
  return symbol != NULL;
}

static int ShowWithGtk(const char* title, const char* text) {
  void* gtk = dlopen("libgtk-3.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (gtk == NULL) return 0;
  GtkInitCheck init = NULL;
  GtkMessageDialogNew dialog_new = NULL;
  GtkWindowSetTitle set_title = NULL;
  GtkDialogRun run = NULL;
  GtkWidgetDestroy destroy = NULL;
  if (!Bind(gtk, "gtk_init_check", &init) || !Bind(gtk, "gtk_message_dialog_new", &dialog_new) ||
      !Bind(gtk, "gtk_window_set_title", &set_title) || !Bind(gtk, "gtk_dialog_run", &run) ||
      !Bind(gtk, "gtk_widget_destroy", &destroy) || !init(NULL, NULL)) {
    return 0;
  }
  enum { kModal = 1, kMessageError = 3, kButtonsClose = 2 };
  void* dialog = dialog_new(NULL, kModal, kMessageError, kButtonsClose, "%s", text);
  if (dialog == NULL) return 0;
  set_title(dialog, title);
  run(dialog);
  destroy(dialog);
  return 1;
}

static void Tell(const char* title, const char* text) {
  fprintf(stderr, "arbora: %s\n%s", title, text);
  fflush(stderr);
  if (getenv("DISPLAY") == NULL && getenv("WAYLAND_DISPLAY") == NULL) return;
  if (!ShowWithGtk(title, text)) ShowWithMessageProgram(title, text);
}

/* The folder of this program, with a trailing '/'. */
static int OwnFolder(char* folder, size_t size) {
  const ssize_t length = readlink("/proc/self/exe", folder, size - 1);
  if (length <= 0) return 0;
  folder[length] = '\0';
  char* slash = strrchr(folder, '/');
  if (slash == NULL) return 0;
  slash[1] = '\0';
  return 1;
}

int main(int argc, char** argv) {
  (void)argc;
  static char folder[4096];
  static char path[4096 + 64];
  if (!OwnFolder(folder, sizeof folder)) {
    fprintf(stderr, "arbora: cannot find this program's own folder: %s\n", strerror(errno));
    return 1;
  }
  snprintf(path, sizeof path, "%ssystem-needs.txt", folder);
  char* needs = ReadFile(path, NULL);
  struct Check check = {{{0}, 0}, {{0}, 0}, {{0}, 0}, -1, 0, -1, -1, 0};
  if (needs != NULL) {
    char* rest = NULL;
    for (char* line = strtok_r(needs, "\n", &rest); line != NULL;
         line = strtok_r(NULL, "\n", &rest)) {
      if (line[0] != '#') CheckLibrary(line, &check);
    }
    free(needs);
  }
  const int tooOld = check.glibcMissing || check.cxxMissing || check.title.length > 0;
  if (tooOld || check.missing.length > 0) {
    struct Text text = {{0}, 0};
    Append(&text, tooOld ? "This system is too old for this game.\n\n"
                         : "This system lacks libraries this game needs.\n\n");
    AddRuntimeLines(&check, &text);
    Append(&text, "%s\n", check.details.bytes);
    if (tooOld) {
      Append(&text,
             "Update the system to a release that has these, or ask the game's makers for a "
             "build for this one.\n");
    }
    if (check.missing.length > 0) {
      Append(&text, "Install %s with the system's package manager.\n", check.missing.bytes);
    }
    struct Text title = {{0}, 0};
    const char* separator = "";
    if (tooOld) {
      Append(&title, "Too old for this game: ");
      if (check.glibcMissing) {
        Append(&title, "glibc %s", gnu_get_libc_version());
        separator = ", ";
      }
      if (check.cxxMissing) {
        Append(&title, "%slibstdc++", separator);
        separator = ", ";
      }
      if (check.title.length > 0) Append(&title, "%s%s", separator, check.title.bytes);
      separator = "; ";
    }
    if (check.missing.length > 0) {
      Append(&title, "%sMissing for this game: %s", separator, check.missing.bytes);
    }
    Tell(title.bytes, text.bytes);
    return 1;
  }
  snprintf(path, sizeof path, "%sarbora-main", folder);
  execv(path, argv);
  struct Text text = {{0}, 0};
  Append(&text, "%s cannot be started: %s. Export or unpack the game again.\n", path,
         strerror(errno));
  Tell("This game cannot start", text.bytes);
  return 1;
}
