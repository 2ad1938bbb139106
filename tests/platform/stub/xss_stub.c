/* A libXss.so.1 without XScreenSaverSuspend, for the binding test. */
int XScreenSaverQueryExtension(void *display, int *event_base, int *error_base) {
  (void)display;
  *event_base = 0;
  *error_base = 0;
  return 0;
}

int XScreenSaverQueryVersion(void *display, int *major, int *minor) {
  (void)display;
  *major = 1;
  *minor = 1;
  return 0;
}
