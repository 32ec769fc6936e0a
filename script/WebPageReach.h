#pragma once
// A web page's reach in the variable store. While one is alive with FromWebPage, the store
// serves a web page's script: the clipboard reads empty and keeps its text, and the current
// folder and the mail server keep theirs, however the name that reaches them is written.
// Each script line sets its own (a publication's script run from inside a page's line is not
// restricted by it).

class TWebPageReach {
public:
    explicit TWebPageReach(bool FromWebPage);
    ~TWebPageReach();
    TWebPageReach(const TWebPageReach&) = delete;
    TWebPageReach& operator=(const TWebPageReach&) = delete;
    // Whether what runs now comes from a web page.
    static bool Active();

private:
    bool FSaved;
};
