// Named-value layouts: none registered yet.
void roadSCESensorObjLayoutsRegister(void) {}
