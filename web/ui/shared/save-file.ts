// Handing a file to the webview as a download, which lands wherever the owner's downloads go.

/**
 * Offers `content` (a text or bytes) as a file named `fileName`. The anchor stands in the document while it is clicked,
 * and the object URL outlives the click, since the webview starts the download after it returns.
 */
export function saveFile(fileName: string, content: BlobPart, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([content], { type: mediaType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}
