// Named-value layouts: none registered yet.
void roadSCEControllerLayoutsRegister(void) {}
