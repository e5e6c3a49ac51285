/* A program: an image with no export directory. */
int main(void)
{
    return 0;
}
