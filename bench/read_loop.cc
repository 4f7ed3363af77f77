// read_loop FILE: reads FILE from start to end in 10,000,000-byte reads and does nothing
// else: the floor that a scan of the same file is measured against.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  constexpr size_t kWindow = 10'000'000;
  char* buffer = static_cast<char*>(std::malloc(kWindow));
  long long total = 0;
  for (ssize_t got; (got = read(fd, buffer, kWindow)) > 0;) total += got;
  std::free(buffer);
  close(fd);
  return total >= 0 ? 0 : 1;
}
