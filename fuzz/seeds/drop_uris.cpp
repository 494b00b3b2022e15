// Seeds of the URLs a drop carries: URI lists as file managers put them on
// the pasteboard (escaped names, "localhost", a comment, line ends of both
// kinds), the grid's own drag of camera files, and entries a drop must pass
// over (escaped separators and dot segments, relative forms, other hosts,
// NULs, queries), and lists of the drop road's fixture names (a file, a
// folder, links to both, a link leading nowhere, a named pipe).
#include "Seeds.h"

LV_FUZZ_SEEDS(drop_uris)
{
    seeds.Add("file-manager", "file:///home/user/Pictures/IMG%200001.K7R\r\n"
                              "file:///home/user/Pictures/Caf%C3%A9/b.jpg\r\n");
    seeds.Add("localhost-and-comment", "# dragged from a viewer\nfile://localhost/tmp/a.tif\nFILE:///TMP/B.JPG\n");
    seeds.Add("camera-and-files", "camera://Camera%201/DCIM/100/IMG_1.K7R\r\nfile:///media/card/DCIM/IMG_2.jpg\r\n");
    seeds.Add("passed-over", "file:///tmp/src%2Fsub%2Fc.tif\r\n"
                             "file:///tmp/a/../../etc/passwd\r\n"
                             "file:///tmp/%2e%2e/x\r\n"
                             "file:src/a.jpg\r\n"
                             "file:/tmp/a.jpg\r\n"
                             "file://otherhost/x\r\n"
                             "file:///tmp/a%00b\r\n"
                             "file:///tmp/a.jpg?q#f\r\n"
                             "file:///tmp/a%2\r\n"
                             "file:///tmp/ok.jpg\r\n");
    seeds.Add("road-copy", std::string("\x02") + "\nfile:///any/a.jpg\nfile:///any/Trip\nfile:///any/link.jpg\n"
                           "file:///any/linkSub\nfile:///any/dangling\nfile:///any/pipe.jpg\n");
    seeds.Add("road-move-replace", std::string("\x01") + "\nfile:///any/pipe.jpg\nfile:///any/linkSub\n"
                                   "file:///any/a.jpg\nfile:///any/link.jpg\nfile:///any/Trip\n");
}
