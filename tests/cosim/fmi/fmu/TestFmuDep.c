/* The library a test FMU depends on, found beside it through the FMU's run path ($ORIGIN). */
__attribute__((visibility("default"))) double testfmudep_gain(void)
{
    return 3.0;
}
