// A caller of the host other than the program `lumo`: main() runs lumoHostMain with its own
// arguments and the signals as it inherited them, nothing blocked at exec, as a program that
// embeds the host would.
extern "C" int lumoHostMain(int argc, char** argv);

int main(int argc, char** argv) { return lumoHostMain(argc, argv); }
