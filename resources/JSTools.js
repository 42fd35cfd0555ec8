// Page-side helpers of the in-app browser, evaluated in a world of their own. Points are in the
// page's viewport coordinates.

// The tag names of the elements under the point, innermost first, each between commas: ",IMG,A,BODY,HTML,".
function MyAppGetHTMLElementsAtPoint(x, y) {
    var tags = ",";
    for (var e = document.elementFromPoint(x, y); e; e = e.parentNode) {
        if (e.tagName)
            tags += e.tagName.toUpperCase() + ",";
    }
    return tags;
}

// The address of the picture under the point, or "".
function MyAppGetLinkSRCAtPoint(x, y) {
    for (var e = document.elementFromPoint(x, y); e; e = e.parentNode) {
        if (e.tagName && e.tagName.toUpperCase() == "IMG" && e.src)
            return e.src;
    }
    return "";
}
