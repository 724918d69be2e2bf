// What MuPDF reads of a PDF's annotations, widgets and links, as one JSON
// document on stdout: run as `mutool run reader.js FILE`.
// { pages: [ { annots: [ { type, contents } ], widgets: [ { rect } ],
//              links: [ { uri, page } ] } ] }
// A link's page counts from 1; an external link has none.
var doc = new PDFDocument(scriptArgs[0]);
var pages = [];
for (var i = 0; i < doc.countPages(); i++) {
  var page = doc.loadPage(i);
  var seen = { annots: [], widgets: [], links: [] };
  var annots = page.getAnnotations();
  for (var a = 0; a < annots.length; a++)
    seen.annots.push({ type: annots[a].getType(), contents: annots[a].getContents() });
  var widgets = page.getWidgets();
  for (var w = 0; w < widgets.length; w++) seen.widgets.push({ rect: widgets[w].getRect() });
  var links = page.getLinks();
  for (var l = 0; l < links.length; l++) {
    var uri = links[l].uri;
    var link = { uri: uri };
    if (uri.charAt(0) == "#") link.page = doc.resolveLink(uri).page + 1;
    seen.links.push(link);
  }
  pages.push(seen);
}
print(JSON.stringify({ pages: pages }));
