// Named-value layouts: none registered yet.
void roadSCESurfaceLayoutsRegister(void) {}
