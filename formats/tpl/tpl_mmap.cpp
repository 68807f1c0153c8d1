// File images through memory mappings.

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/tpl/tpl_internal.h"

// Permissions of a file that a dump creates.
static const mode_t TPL_OUTPUT_FILE_MODE = 0664;

// Maps a whole file read-only and private.
int tpl_mmap_file(const char *filename, tpl_mmap_rec *mr)
{
    // O_CLOEXEC keeps the descriptor out of programs started with exec.
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        tpl_hook.oops("Couldn't open file %s: %s\n", filename, strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        tpl_hook.oops("Couldn't stat file %s: %s\n", filename, strerror(errno));
        close(fd);
        return -1;
    }
    // The mapping length comes from fstat and is stored as text_sz, so tpl_unmap_file unmaps
    // exactly this range. An empty file fails here because mmap rejects a length of 0. On any
    // failure mr is left unwritten and the descriptor is closed.
    void *text = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text == MAP_FAILED) {
        tpl_hook.oops("Failed to mmap %s: %s\n", filename, strerror(errno));
        close(fd);
        return -1;
    }
    mr->fd = fd;
    mr->text = text;
    mr->text_sz = (size_t)st.st_size;
    return 0;
}

// Creates (or truncates) a file of sz bytes mapped for writing; returns its
// descriptor, -1 on failure.
int tpl_mmap_output_file(const char *filename, size_t sz, void **text_out)
{
    int fd = open(filename, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, TPL_OUTPUT_FILE_MODE);
    if (fd < 0) {
        tpl_hook.oops("Couldn't open file %s: %s\n", filename, strerror(errno));
        return -1;
    }
    // The file is still empty when it is mapped, so touching the pages would fault until the
    // ftruncate below extends it to sz. The mapping is therefore handed out only after that step
    // succeeds. MAP_SHARED carries writes into the file.
    void *text = mmap(NULL, sz, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (text == MAP_FAILED) {
        tpl_hook.oops("Failed to mmap %s: %s\n", filename, strerror(errno));
        close(fd);
        return -1;
    }
    if (ftruncate(fd, (off_t)sz) != 0) {
        tpl_hook.oops("ftruncate failed: %s\n", strerror(errno));
        munmap(text, sz);
        close(fd);
        return -1;
    }
    *text_out = text;
    return fd;
}

void tpl_unmap_file(tpl_mmap_rec *mr)
{
    // Resetting the record after closing makes a second call do nothing.
    if (mr->text && munmap(mr->text, mr->text_sz) != 0) tpl_hook.oops("Failed to munmap: %s\n", strerror(errno));
    if (mr->fd >= 0) close(mr->fd);
    mr->fd = -1;
    mr->text = NULL;
    mr->text_sz = 0;
}
