// Named-value layouts: none registered yet.
void roadSCEBumpLayoutsRegister(void) {}
