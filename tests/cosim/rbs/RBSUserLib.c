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

/* The SecOC hooks: Lib_SecOCCalls marks 1 PreEncode, 2 PostEncode, 4 PreVerification,
   8 PostVerification; the verification's result becomes Lib_SecOCResult. */
int Lib_SecOCCalls;
int Lib_SecOCResult;

void Lib_SecOC_PreEncode(void *pdu)
{
    (void)pdu;
    Lib_SecOCCalls |= 1;
}

void Lib_SecOC_PostEncode(void *pdu)
{
    (void)pdu;
    Lib_SecOCCalls |= 2;
}

void Lib_SecOC_PreVerification(void *pdu)
{
    (void)pdu;
    Lib_SecOCCalls |= 4;
}

int Lib_SecOC_PostVerification(void *pdu)
{
    (void)pdu;
    Lib_SecOCCalls |= 8;
    return Lib_SecOCResult;
}
