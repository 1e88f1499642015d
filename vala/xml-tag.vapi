/* SPDX-License-Identifier: MIT */
/* Vala bindings for xml-tag: the five functions on a GLib.StringBuilder
 * (GString), with the level as a ref int. Names and texts are non-null: a
 * null one is misuse, which GLib reports, and valac warns of it. Installed
 * beside xml-tag.pc, so that valac --pkg xml-tag finds both. */
[CCode (cheader_filename = "xml_tag.h", lower_case_cprefix = "xml_tag_")]
namespace XmlTag {
	/* The attributes follow as key and value strings, ended by null. */
	[CCode (sentinel = "NULL")]
	public bool start_element (GLib.StringBuilder str, string name, ref int indent, bool close_tag, bool self_closing, bool newline, ...);
	public void append_key_value_attribute (GLib.StringBuilder str, string key, string value);
	public void append_end_element_tag (GLib.StringBuilder str, ref int indent, bool self_closing, bool newline);
	public bool end_element (GLib.StringBuilder str, string name, ref int indent, bool do_indent);
	public bool text_element (GLib.StringBuilder str, string name, string text, ref int indent);

	[CCode (cname = "XML_TAG_MAJOR_VERSION")]
	public const int MAJOR_VERSION;
	[CCode (cname = "XML_TAG_MINOR_VERSION")]
	public const int MINOR_VERSION;
	[CCode (cname = "XML_TAG_MICRO_VERSION")]
	public const int MICRO_VERSION;
}
