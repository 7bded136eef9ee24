// Anchor of the writer library; each format's writer lives in its own file beside it.
namespace h3writers {
int library_anchor = 0;
}
