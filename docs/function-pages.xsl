<?xml version="1.0"?>
<!-- SPDX-License-Identifier: MIT -->
<!-- Completes a function's page of the reference, as gtk-doc's mkdb wrote it
     into xml/, before the HTML manual and the man pages are made from it:
     the compile and link line under its includes, and under the function
     its errors (the misuse GLib reports) and the overview's example. Both
     the HTML page and the man page then show them. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- The DTD, which declares the ids that the manual's links find. -->
  <xsl:output method="xml" encoding="UTF-8" doctype-public="-//OASIS//DTD DocBook XML V4.3//EN"
              doctype-system="http://www.oasis-open.org/docbook/xml/4.3/docbookx.dtd"/>
  <xsl:param name="compile_line">cc app.c $(pkg-config --cflags --libs xml-tag)</xsl:param>
  <!-- The overview's page, beside this one, holds the example. -->
  <xsl:variable name="example" select="document('xml-tag.xml', /)//refsect2[@id='xml-tag-example']"/>

  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>

  <xsl:template match="refsect1[substring-after(@id, '.') = 'includes']">
    <xsl:copy>
      <xsl:apply-templates select="@*|node()"/>
      <para role="compile">Compile and link with <command><xsl:value-of select="$compile_line"/></command>.</para>
    </xsl:copy>
  </xsl:template>

  <xsl:template match="refsect2[@role='function']/para[@role='since']">
    <xsl:variable name="function" select=".."/>
    <xsl:variable name="name" select="/refentry/refnamediv/refname"/>
    <refsect3 id="{$function/@id}.errors" role="errors">
      <title>Errors</title>
      <para>The function checks its arguments the GLib way. Each of these
      is misuse, which GLib reports as a critical message with no log
      domain; the function then returns at once, writing nothing<xsl:if
      test="$function/refsect3[@role='returns']"> and returning
      <literal>FALSE</literal></xsl:if>:</para>
      <variablelist>
        <xsl:for-each select="$function/programlisting/parameter">
          <xsl:variable name="parameter" select="substring-after(., '*')"/>
          <xsl:if test="$parameter = 'str' or $parameter = 'key' or $parameter = 'value'">
            <varlistentry>
              <term><parameter><xsl:value-of select="$parameter"/></parameter> is <literal>NULL</literal></term>
              <listitem><para><literal><xsl:value-of select="$name"/>: assertion '<xsl:value-of select="$parameter"/>' failed</literal></para></listitem>
            </varlistentry>
          </xsl:if>
        </xsl:for-each>
      </variablelist>
    </refsect3>
    <refsect3 id="{$function/@id}.example" role="example">
      <title>Example</title>
      <para>A document written with every function, the level starting at 0:</para>
      <xsl:copy-of select="$example/node()[not(self::title)]"/>
    </refsect3>
    <xsl:copy-of select="."/>
  </xsl:template>
</xsl:stylesheet>
