/* A user hook library of the rest-bus tests, built twice: RBS_Attach accepting the program's
   version (RBSUSERLIB_ATTACH 0) or refusing it (-1). Its hooks of the prefix "Lib" mark in
   Lib_Calls that they were called: 1 Init_First, 2 Init, 4 Delete. */
int Lib_Calls;

int RBS_Attach(const char *version)
{
    (void)version;
    return RBSUSERLIB_ATTACH;
}

void Lib_Init_First(void)
{
    Lib_Calls |= 1;
}

void *Lib_Init(void *rbs)
{
    (void)rbs;
    Lib_Calls |= 2;
    return &Lib_Calls;
}

void Lib_Delete(void *rbs)
{
    (void)rbs;
    Lib_Calls |= 4;
}
