/* A host program built outside the source tree against the installed
 * parleto.h and libparleto: logs in to the SMS service at the address given
 * as its argument and logs out again. Prints the two results; status 1 when
 * either call fails. */
#include <parleto.h>
#include <stdio.h>

int main(int argc, char** argv) {
  int32_t connected;
  int32_t disconnected;

  if (argc != 2) {
    fprintf(stderr, "usage: parleto_host ADDRESS\n");
    return 2;
  }
  connected = Sms_Connect(argv[1], 1001, "install", "secret", 5, 0);
  disconnected = Sms_DisConnect();
  printf("Sms_Connect %d\nSms_DisConnect %d\n", (int)connected, (int)disconnected);
  return connected == SMS_OK && disconnected == 0 ? 0 : 1;
}
