/* The least a prober can do: one socket, "find qenbox" to 192.0.2.255:9269,
   one reply within 10 s, printed. The yardstick for qenbox-find's start-up. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/time.h>

int main(void) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  struct timeval timeout = {10, 0};
  struct sockaddr_in to = {0};
  char reply[1025];
  ssize_t n;
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0) {
    perror("cprober: socket");
    return 2;
  }
  to.sin_family = AF_INET;
  to.sin_port = htons(9269);
  inet_pton(AF_INET, "192.0.2.255", &to.sin_addr);
  if (sendto(fd, "find qenbox", 11, 0, (struct sockaddr*)&to, sizeof(to)) != 11) {
    perror("cprober: sendto");
    return 2;
  }
  n = recv(fd, reply, sizeof(reply) - 1, 0);
  if (n <= 0) {
    return 1;
  }
  reply[n] = '\0';
  printf("%s\n", reply);
  return 0;
}
